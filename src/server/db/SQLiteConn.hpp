// SQLiteConnClass: the embedded engine, one SQLite connection shared by the service's threads under one lock.
#pragma once
#include <filesystem>
#include <memory>

#include "server/db/Database.hpp"

struct sqlite3;

namespace kestrin {

class SQLiteConnClass final : public Database {
 public:
  // Opens the database (busy timeout 60 s, WAL journal, synchronous NORMAL: a commit is not flushed to the disk
  // by itself, sync() flushes all that was committed before it). Throws DatabaseError on failure.
  explicit SQLiteConnClass(const std::filesystem::path& path);
  ~SQLiteConnClass();
  SQLiteConnClass(const SQLiteConnClass&) = delete;
  SQLiteConnClass& operator=(const SQLiteConnClass&) = delete;

  SqlDialect dialect() const override { return SqlDialect::sqlite; }
  bool is_open() const override;
  void close() override;

  std::int64_t execute(std::string_view sql, const DbParams& params = {}) override;
  std::optional<DbRow> fetchone(std::string_view sql, const DbParams& params = {}) override;
  std::vector<DbRow> fetchall(std::string_view sql, const DbParams& params = {}) override;
  void executemany(std::string_view sql, const std::vector<DbParams>& rows) override;
  std::vector<std::int64_t> execute_transaction(const std::vector<DbStatement>& statements) override;
  DbRow execute_returning(const std::vector<DbStatement>& statements) override;
  const std::atomic<std::uint64_t>& change_counter(const std::string& table) override;
  void observe_statements(std::function<void(std::string_view sql)> observer) override;
  // Flushes the write-ahead log to the disk when anything was written since the last flush.
  void sync() override;

 private:
  struct Impl;
  Impl* impl_;
};

}  // namespace kestrin
