// PgCluster: a throwaway PostgreSQL cluster for the tests, served on a Unix socket in its folder (no TCP): the one a
// test run starts for all its programs (KESTRIN_TEST_PG), else one a program starts for itself.
#pragma once
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace kestrin::testing {

class PgCluster {
 public:
  // The program's cluster: the running one in the folder KESTRIN_TEST_PG names, else one started on first use in
  // a temporary folder and stopped and removed when the program ends. Throws std::runtime_error when it cannot
  // start: when the server programs are missing, the message names the Debian package to install.
  static PgCluster& shared();
  // A cluster of the caller's own in a new folder (under the run's cluster folder, else a temporary one), stopped
  // and removed with the object.
  static std::unique_ptr<PgCluster> start_private();
  // Starts a cluster in `folder` for a whole test run and leaves it running; a cluster left there by an earlier
  // run is stopped and removed first.
  static void start_in(const std::filesystem::path& folder);
  // Stops the cluster in `folder` at once, if one runs there, and those of its subfolders (private clusters left
  // by killed programs), and removes the folder.
  static void stop_in(const std::filesystem::path& folder);

  ~PgCluster();
  PgCluster(const PgCluster&) = delete;
  PgCluster& operator=(const PgCluster&) = delete;

  // A new empty database, named after the running test and unique among all processes using the cluster; its name.
  std::string create_database();
  void drop_database(const std::string& name);
  // The libpq connection string of a database of the cluster, as its role `kestrin`.
  std::string conninfo(const std::string& database) const;
  // Stops the server at once, as a crash would, and starts it again; only for a cluster of the caller's own.
  void restart();

 private:
  PgCluster(std::filesystem::path folder, bool owned);
  void initialise();
  void start();
  void stop();
  // Runs a server program as the cluster's owner; throws with its output when it fails.
  void run(const std::string& program, const std::vector<std::string>& args);

  std::filesystem::path folder_;
  bool owned_;  // stopped and removed with this object
  std::filesystem::path bin_;
  std::vector<std::string> as_owner_;  // the command that runs a program as the owner, when that is another user
};

}  // namespace kestrin::testing
