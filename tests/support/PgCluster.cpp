// Finds PostgreSQL's server programs, runs initdb, pg_ctl and pg_isready (as an unprivileged user when the tests
// run as root, which initdb refuses) and creates and drops the tests' databases over libpq.
#include "support/PgCluster.hpp"

#include <libpq-fe.h>
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>

#include <gtest/gtest.h>

#include "support/E2eProcess.hpp"

namespace kestrin::testing {
namespace {

namespace fs = std::filesystem;

std::string command_output(const std::string& command) {
  std::unique_ptr<FILE, decltype(&pclose)> pipe(popen(command.c_str(), "r"), &pclose);
  std::string out;
  if (!pipe) return out;
  char buffer[256];
  while (fgets(buffer, sizeof buffer, pipe.get()) != nullptr) out += buffer;
  while (!out.empty() && std::isspace(static_cast<unsigned char>(out.back()))) out.pop_back();
  return out;
}

bool has_server(const fs::path& bin) {
  return fs::exists(bin / "initdb") && fs::exists(bin / "pg_ctl") && fs::exists(bin / "pg_isready");
}

// pg_config's folder of programs, else the newest of Debian's /usr/lib/postgresql/<version>/bin.
fs::path server_programs() {
  if (fs::path bin = command_output("pg_config --bindir 2>/dev/null"); !bin.empty() && has_server(bin)) return bin;
  std::optional<int> newest;
  std::error_code ignored;
  for (const auto& entry : fs::directory_iterator("/usr/lib/postgresql", ignored)) {
    const std::string version = entry.path().filename().string();
    if (!version.empty() && std::all_of(version.begin(), version.end(), ::isdigit) &&
        has_server(entry.path() / "bin") && (!newest || std::stoi(version) > *newest))
      newest = std::stoi(version);
  }
  if (!newest)
    throw std::runtime_error(
        "PostgreSQL's server programs (initdb, pg_ctl, pg_isready) are not installed: install the Debian package "
        "postgresql (scripts/install-deps.sh does)");
  return fs::path("/usr/lib/postgresql") / std::to_string(*newest) / "bin";
}

fs::path on_path(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  for (std::size_t start = 0; start <= dirs.size();) {
    const std::size_t end = std::min(dirs.find(':', start), dirs.size());
    if (fs::path candidate = fs::path(dirs.substr(start, end - start)) / program; fs::exists(candidate))
      return candidate;
    start = end + 1;
  }
  throw std::runtime_error(program + " not found on PATH");
}

// initdb refuses root: the cluster then belongs to an unprivileged user (KESTRIN_PG_TEST_USER, else nobody), and
// its programs run as that user.
std::vector<std::string> owner_command(const fs::path& folder) {
  if (::geteuid() != 0) return {};
  const char* named = std::getenv("KESTRIN_PG_TEST_USER");
  const std::string user = named ? named : "nobody";
  const passwd* entry = ::getpwnam(user.c_str());
  if (entry == nullptr) throw std::runtime_error("no user " + user + " to own the test cluster");
  fs::permissions(folder, fs::perms::owner_all);
  if (::chown(folder.c_str(), entry->pw_uid, entry->pw_gid) != 0)
    throw std::runtime_error("cannot give " + folder.string() + " to " + user);
  return {on_path("setpriv").string(), "--reuid=" + std::to_string(entry->pw_uid),
          "--regid=" + std::to_string(entry->pw_gid), "--clear-groups", "--"};
}

std::string single_quoted(const std::string& value) {
  std::string out = "'";
  for (char c : value) {
    if (c == '\'' || c == '\\') out += '\\';
    out += c;
  }
  return out + "'";
}

// A database name no other process of the test run takes: the process and a count, then the running test's name
// (lower case letters, digits and underscores) to tell it in the server's log, within PostgreSQL's 63 bytes.
std::string database_name() {
  static std::atomic<int> created{0};
  const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = "t" + std::to_string(::getpid()) + "_" + std::to_string(++created) + "_" +
                     (test ? std::string(test->test_suite_name()) + "_" + test->name() : "db");
  for (char& c : name) c = std::isalnum(static_cast<unsigned char>(c)) ? std::tolower(c) : '_';
  return name.substr(0, 63);
}

// Runs one command on the cluster's maintenance database.
void administer(const std::string& conninfo, const std::string& sql) {
  std::unique_ptr<PGconn, decltype(&PQfinish)> conn(PQconnectdb(conninfo.c_str()), &PQfinish);
  if (PQstatus(conn.get()) != CONNECTION_OK)
    throw std::runtime_error(std::string("cannot reach the test cluster: ") + PQerrorMessage(conn.get()));
  std::unique_ptr<PGresult, decltype(&PQclear)> result(PQexec(conn.get(), sql.c_str()), &PQclear);
  if (PQresultStatus(result.get()) != PGRES_COMMAND_OK)
    throw std::runtime_error(sql + ": " + PQresultErrorMessage(result.get()));
}

}  // namespace

PgCluster& PgCluster::shared() {
  static std::unique_ptr<PgCluster> cluster;
  static std::optional<std::string> failure;
  if (failure) throw std::runtime_error(*failure);
  if (!cluster) {
    try {
      const char* run_cluster = std::getenv("KESTRIN_TEST_PG");
      cluster = run_cluster && *run_cluster ? std::unique_ptr<PgCluster>(new PgCluster(run_cluster, false))
                                            : start_private();
    } catch (const std::exception& error) {
      failure = std::string("the throwaway PostgreSQL cluster did not start: ") + error.what();
      throw std::runtime_error(*failure);
    }
  }
  return *cluster;
}

// Inside the run's cluster folder when there is one, so that its cleanup also stops a private cluster whose
// program was killed before it could.
std::unique_ptr<PgCluster> PgCluster::start_private() {
  const char* run_cluster = std::getenv("KESTRIN_TEST_PG");
  const fs::path parent = run_cluster && *run_cluster ? fs::path(run_cluster) : fs::temp_directory_path();
  std::string folder = (parent / "kestrin-pg-XXXXXX").string();
  if (::mkdtemp(folder.data()) == nullptr) throw std::runtime_error("cannot create a folder for the test cluster");
  std::unique_ptr<PgCluster> cluster(new PgCluster(folder, true));
  cluster->initialise();
  return cluster;
}

// A leftover that cannot be stopped (its server died with the machine) is only reported: its folder is gone.
void PgCluster::start_in(const fs::path& folder) {
  try {
    stop_in(folder);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "stopping the cluster left in %s: %s\n", folder.c_str(), error.what());
  }
  fs::create_directories(folder);
  PgCluster(folder, false).initialise();
}

// Removes the folder whatever happens; then throws naming every server that could not be stopped.
void PgCluster::stop_in(const fs::path& folder) {
  std::string failures;
  const auto stop_at = [&failures](const fs::path& at) {
    if (!fs::exists(at / "data" / "postmaster.pid")) return;
    try {
      PgCluster(at, false).stop();
    } catch (const std::exception& error) {
      failures += error.what();
    }
  };
  std::error_code missing;
  for (const auto& entry : fs::directory_iterator(folder, missing)) stop_at(entry.path());
  stop_at(folder);
  fs::remove_all(folder);
  if (!failures.empty()) throw std::runtime_error(failures);
}

PgCluster::PgCluster(fs::path folder, bool owned) : folder_(std::move(folder)), owned_(owned) {}

// A cluster that does not start leaves nothing behind: an owned one is removed with the object.
void PgCluster::initialise() {
  run("initdb", {"-D", (folder_ / "data").string(), "-U", "kestrin", "--auth=trust", "-E", "UTF8", "--locale=C",
                 "--no-sync"});
  start();
}

PgCluster::~PgCluster() {
  if (!owned_) return;
  try {
    if (fs::exists(folder_ / "data" / "postmaster.pid")) stop();
  } catch (const std::exception& error) {
    std::fprintf(stderr, "stopping the test cluster: %s\n", error.what());
  }
  std::error_code ignored;
  fs::remove_all(folder_, ignored);
}

void PgCluster::run(const std::string& program, const std::vector<std::string>& args) {
  if (bin_.empty()) {
    bin_ = server_programs();
    as_owner_ = owner_command(folder_);
  }
  std::vector<std::string> command = as_owner_;
  command.push_back((bin_ / program).string());
  command.insert(command.end(), args.begin(), args.end());
  const std::vector<std::string> rest(command.begin() + 1, command.end());
  const auto finished = e2e::run_to_end(command.front(), rest, {}, folder_);
  if (finished.status != 0)
    throw std::runtime_error(program + " failed (" + std::to_string(finished.status) + "): " + finished.out +
                             finished.err);
}

// Listens on a socket in the folder only; fsync off, as the cluster is thrown away. The programs give up by
// themselves (50 s) before the guard on how long they may run (60 s), so their own message is the one shown.
void PgCluster::start() {
  run("pg_ctl", {"-D", (folder_ / "data").string(), "-l", (folder_ / "server.log").string(), "-w", "-t", "50", "-o",
                 "-c listen_addresses='' -k " + single_quoted(folder_.string()) + " -c fsync=off", "start"});
  run("pg_isready", {"-h", folder_.string(), "-U", "kestrin", "-d", "postgres", "-t", "50"});
}

void PgCluster::stop() { run("pg_ctl", {"-D", (folder_ / "data").string(), "-m", "immediate", "-w", "stop"}); }

void PgCluster::restart() {
  if (!owned_) throw std::logic_error("only a cluster of the test's own may be restarted");
  stop();
  start();
}

std::string PgCluster::conninfo(const std::string& database) const {
  return "host=" + single_quoted(folder_.string()) + " user=kestrin dbname=" + single_quoted(database);
}

// Copying the template's files takes about a third of the time of writing it through the log (the default), with
// fsync off: some 25 ms against 70 on a busy two-core machine. STRATEGY needs PostgreSQL 15 or later.
std::string PgCluster::create_database() {
  const std::string name = database_name();
  administer(conninfo("postgres"), "CREATE DATABASE " + name + " STRATEGY = FILE_COPY");
  return name;
}

void PgCluster::drop_database(const std::string& name) {
  administer(conninfo("postgres"), "DROP DATABASE IF EXISTS " + name + " WITH (FORCE)");
}

}  // namespace kestrin::testing
