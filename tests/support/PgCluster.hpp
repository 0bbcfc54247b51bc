// PgCluster: a throwaway PostgreSQL cluster for the tests of one program, initialised in a temporary folder and
// served on a Unix socket there (no TCP), with a fresh database for each test that needs one.
#pragma once
#include <filesystem>
#include <string>
#include <vector>

namespace kestrin::testing {

class PgCluster {
 public:
  // The program's cluster, started on first use and stopped and removed when the program ends. Throws
  // std::runtime_error when it cannot start: when the server programs are missing, the message names the Debian
  // package to install.
  static PgCluster& shared();

  ~PgCluster();
  PgCluster(const PgCluster&) = delete;
  PgCluster& operator=(const PgCluster&) = delete;

  // A new empty database named after the running test (the previous test's one is dropped); its connection string.
  std::string fresh_database();
  // The libpq connection string of a database of the cluster, as its role `kestrin`.
  std::string conninfo(const std::string& database) const;
  // Stops the server at once, as a crash would, and starts it again.
  void restart();

 private:
  PgCluster();
  void start();
  void stop();
  // Runs a server program as the cluster's owner; throws with its output when it fails.
  void run(const std::string& program, const std::vector<std::string>& args);

  std::filesystem::path bin_;
  std::filesystem::path folder_;
  std::vector<std::string> as_owner_;  // the command that runs a program as the owner, when that is another user
  std::string last_database_;
};

}  // namespace kestrin::testing
