// SQLiteConnClass: the service's one database connection, shared by two threads under one lock.
#pragma once
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "common/Bytes.hpp"

struct sqlite3;

namespace kestrin {

// One column value: NULL, INTEGER, REAL, TEXT or BLOB.
using DbValue = std::variant<std::monostate, std::int64_t, double, std::string, Bytes>;
using DbRow = std::vector<DbValue>;
using DbParams = std::vector<DbValue>;

struct DbStatement {
  std::string sql;
  DbParams params;
};

struct DatabaseError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

class SQLiteConnClass {
 public:
  // Opens the database (busy timeout 60 s, WAL journal, synchronous NORMAL: a commit is not flushed to the disk
  // by itself, sync() flushes all that was committed before it). Throws DatabaseError on failure.
  explicit SQLiteConnClass(const std::filesystem::path& path);
  ~SQLiteConnClass();
  SQLiteConnClass(const SQLiteConnClass&) = delete;
  SQLiteConnClass& operator=(const SQLiteConnClass&) = delete;

  bool is_open() const;
  void close();

  // Each call takes the lock, runs, and releases it; a failing call rolls back what it began and throws
  // DatabaseError, leaving the lock free and the database as it was.

  // Runs one data-changing statement and commits it; returns the number of rows it changed.
  std::int64_t execute(std::string_view sql, const DbParams& params = {});
  // The first result row, or nullopt.
  std::optional<DbRow> fetchone(std::string_view sql, const DbParams& params = {});
  // All result rows (empty when none).
  std::vector<DbRow> fetchall(std::string_view sql, const DbParams& params = {});
  // Runs the statement once per parameter row, all in one transaction.
  void executemany(std::string_view sql, const std::vector<DbParams>& rows);
  // Runs the statements in order, all in one transaction; returns the changed-row count of each.
  std::vector<std::int64_t> execute_transaction(const std::vector<DbStatement>& statements);
  // The same, giving the row the first statement returns (an INSERT's RETURNING clause; empty when none).
  DbRow execute_returning(const std::vector<DbStatement>& statements);

  // The number of committed calls that changed this table (rows inserted, updated or deleted, or the table
  // created or dropped), counted from when the counter was first asked for. Every call bumps it after its
  // commit and before it releases the lock, so a reader that sees the count unchanged since before a statement
  // of its own knows that no change to the table has committed since that statement began. Valid as long as
  // this connection lives.
  const std::atomic<std::uint64_t>& change_counter(const std::string& table);

  // Called with the text of every statement run, after the call that ran it has released the lock, on the
  // calling thread (it may run statements itself). Empty: none.
  void observe_statements(std::function<void(std::string_view sql)> observer);

  // Flushes the write-ahead log to the disk when anything was written since the last flush: the commits made
  // before it survive a power loss once it returns. One flush serves many commits.
  void sync();

 private:
  struct Impl;
  Impl* impl_;
};

// Value accessors for rows read back (throw std::bad_variant_access on another kind).
inline std::int64_t as_int(const DbValue& v) { return std::get<std::int64_t>(v); }
inline const std::string& as_text(const DbValue& v) { return std::get<std::string>(v); }

}  // namespace kestrin
