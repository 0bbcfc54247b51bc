// Where the service keeps its data: the embedded SQLite file by default, or a PostgreSQL database named by a libpq
// connection string in KESTRIN_DATABASE or under `database` in Service.conf.
#pragma once
#include <filesystem>
#include <string>

namespace kestrin {

struct DatabaseSetting {
  std::string connection;      // a libpq connection string; empty: the SQLite file
  std::filesystem::path file;  // the SQLite file, when no connection string is set

  bool is_postgresql() const { return !connection.empty(); }
  // What the log may show: the file, or the connection string's database, host and user (never a secret).
  std::string describe() const;
};

// KESTRIN_DATABASE when set and not empty; else the `database` key of the configuration file when the file exists
// and holds one (the file is only read, never created or repaired here); else the SQLite file `file`.
// Throws std::invalid_argument naming the fault when the connection string does not parse or holds a password:
// a password belongs in the file PGPASSFILE names (or ~/.pgpass), readable by the service's user alone.
DatabaseSetting database_setting(const std::filesystem::path& config, const std::filesystem::path& file);

}  // namespace kestrin
