// TestDatabase: a fresh, empty database of either engine for one test: a new SQLite file in the data folder, or a
// new database in the program's throwaway PostgreSQL cluster.
#pragma once
#include <filesystem>
#include <memory>
#include <ostream>
#include <string>

#include "server/db/Database.hpp"

namespace kestrin::testing {

enum class Engine { SQLite, PostgreSQL };

std::string engine_name(Engine engine);
void PrintTo(Engine engine, std::ostream* out);

class TestDatabase {
 public:
  // Throws when the engine cannot be reached (the PostgreSQL cluster's message names what to install).
  explicit TestDatabase(Engine engine);
  ~TestDatabase();  // closes it; a SQLite file is removed
  TestDatabase(const TestDatabase&) = delete;
  TestDatabase& operator=(const TestDatabase&) = delete;

  Database& db() { return *db_; }

 private:
  std::filesystem::path sqlite_file_;
  std::unique_ptr<Database> db_;
};

}  // namespace kestrin::testing
