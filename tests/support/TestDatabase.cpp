// Opens each test's database with the engine's own connection class.
#include "support/TestDatabase.hpp"

#include "server/db/PgConn.hpp"
#include "server/db/SQLiteConn.hpp"

namespace kestrin::testing {

TestDatabase::TestDatabase(Engine engine) : place_(engine) {
  const DatabaseSetting& setting = place_.setting();
  if (setting.is_postgresql())
    db_ = std::make_unique<PgConn>(setting.connection);
  else
    db_ = std::make_unique<SQLiteConnClass>(setting.file);
}

}  // namespace kestrin::testing
