// Opens each test's database on the engine it asks for, and removes what a SQLite one leaves behind.
#include "support/TestDatabase.hpp"

#include <unistd.h>

#include <atomic>

#include "common/Locations.hpp"
#include "server/db/PgConn.hpp"
#include "server/db/SQLiteConn.hpp"
#include "support/PgCluster.hpp"

namespace kestrin::testing {

std::string engine_name(Engine engine) { return engine == Engine::SQLite ? "SQLite" : "PostgreSQL"; }

void PrintTo(Engine engine, std::ostream* out) { *out << engine_name(engine); }

TestDatabase::TestDatabase(Engine engine) {
  if (engine == Engine::PostgreSQL) {
    db_ = std::make_unique<PgConn>(PgCluster::shared().fresh_database());
    return;
  }
  static std::atomic<int> counter{0};
  sqlite_file_ = locations().PROGRAM_DATA_DIR /
                 ("db-" + std::to_string(::getpid()) + "-" + std::to_string(counter++) + ".sqlite");
  db_ = std::make_unique<SQLiteConnClass>(sqlite_file_);
}

TestDatabase::~TestDatabase() {
  db_.reset();
  if (sqlite_file_.empty()) return;
  for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(sqlite_file_.string() + suffix);
}

}  // namespace kestrin::testing
