// TestDatabase: a fresh, empty database of either engine for one test, opened without the service's schema: a new
// SQLite file in the data folder, or a new database in the throwaway PostgreSQL cluster.
#pragma once
#include <memory>

#include "server/db/Database.hpp"
#include "support/FreshDatabase.hpp"
#include "support/TestEngine.hpp"

namespace kestrin::testing {

class TestDatabase {
 public:
  // Throws when the engine cannot be reached (the PostgreSQL cluster's message names what to install).
  explicit TestDatabase(Engine engine);  // closed, then removed or dropped, with the object
  TestDatabase(const TestDatabase&) = delete;
  TestDatabase& operator=(const TestDatabase&) = delete;

  Database& db() { return *db_; }

 private:
  FreshDatabase place_;
  std::unique_ptr<Database> db_;  // goes first
};

}  // namespace kestrin::testing
