// FreshDatabase: where one test keeps a database of its own, not yet created: a new SQLite file in the data folder,
// or a new empty database of the PostgreSQL cluster; removed or dropped with the object.
#pragma once
#include <string>

#include "server/db/DatabaseSetting.hpp"
#include "support/TestEngine.hpp"

namespace kestrin::testing {

class FreshDatabase {
 public:
  // `stem` begins a SQLite file's name. Throws when the PostgreSQL cluster cannot be reached.
  explicit FreshDatabase(Engine engine = test_engine(), const std::string& stem = "db");
  ~FreshDatabase();  // the file with its -wal and -shm is removed; a PostgreSQL database is dropped
  FreshDatabase(const FreshDatabase&) = delete;
  FreshDatabase& operator=(const FreshDatabase&) = delete;

  // What opens it: open_db(setting()) creates the schema, as the service does.
  const DatabaseSetting& setting() const { return setting_; }

 private:
  DatabaseSetting setting_;
  std::string pg_name_;
};

}  // namespace kestrin::testing
