// Names each test's database uniquely among the test processes, and removes it when the test is done with it.
#include "support/FreshDatabase.hpp"

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <exception>
#include <filesystem>

#include "common/Locations.hpp"
#include "support/PgCluster.hpp"

namespace kestrin::testing {

// Picks the place by engine: PostgreSQL gets a database created at once in the shared cluster,
// SQLite only a file path, with no file made here. A non-empty pg_name_ later tells the destructor
// which of the two to clean up.
FreshDatabase::FreshDatabase(Engine engine, const std::string& stem) {
  if (engine == Engine::PostgreSQL) {
    PgCluster& cluster = PgCluster::shared();
    pg_name_ = cluster.create_database();
    setting_.connection = cluster.conninfo(pg_name_);
    return;
  }
  static std::atomic<int> counter{0};
  // The process id separates test processes, the counter objects within one: stem db in process
  // 412 gives db-412-0.sqlite, then db-412-1.sqlite.
  setting_.file = locations().PROGRAM_DATA_DIR /
                  (stem + "-" + std::to_string(::getpid()) + "-" + std::to_string(counter++) + ".sqlite");
}

FreshDatabase::~FreshDatabase() {
  if (!pg_name_.empty()) {
    try {
      PgCluster::shared().drop_database(pg_name_);
    } catch (const std::exception& error) {
      // An exception leaving a destructor would end the program, so a failed drop is only
      // reported.
      std::fprintf(stderr, "dropping the test database %s: %s\n", pg_name_.c_str(), error.what());
    }
    return;
  }
  for (const char* suffix : {"", "-wal", "-shm"}) {
    std::error_code ignored;
    std::filesystem::remove(setting_.file.string() + suffix, ignored);
  }
}

}  // namespace kestrin::testing
