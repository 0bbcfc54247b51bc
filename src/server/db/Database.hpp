// Database: the one storage interface the service's modules run their statements through, whatever engine is
// behind it, and the values they bind and read back.
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "common/Bytes.hpp"

namespace kestrin {

// One column value: NULL, INTEGER, REAL, TEXT or BLOB.
using DbValue = std::variant<std::monostate, std::int64_t, double, std::string, Bytes>;
using DbRow = std::vector<DbValue>;
using DbParams = std::vector<DbValue>;

struct DbStatement {
  std::string sql;
  DbParams params;
};

// Which SQL the engine speaks, for the few statements written per engine.
enum class SqlDialect { sqlite, postgresql };

struct DatabaseError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The service's database, shared by its threads: each call takes the engine's lock, runs, and releases it; a
// failing call rolls back what it began and throws DatabaseError, leaving the lock free and the database as it
// was. Statements take their parameters as `?`.
class Database {
 public:
  virtual ~Database() = default;

  virtual SqlDialect dialect() const = 0;
  virtual bool is_open() const = 0;
  virtual void close() = 0;

  // Runs one data-changing statement and commits it; returns the number of rows it changed.
  virtual std::int64_t execute(std::string_view sql, const DbParams& params = {}) = 0;
  // The first result row, or nullopt.
  virtual std::optional<DbRow> fetchone(std::string_view sql, const DbParams& params = {}) = 0;
  // All result rows (empty when none).
  virtual std::vector<DbRow> fetchall(std::string_view sql, const DbParams& params = {}) = 0;
  // Runs the statement once per parameter row, all in one transaction.
  virtual void executemany(std::string_view sql, const std::vector<DbParams>& rows) = 0;
  // Runs the statements in order, all in one transaction; returns the changed-row count of each.
  virtual std::vector<std::int64_t> execute_transaction(const std::vector<DbStatement>& statements) = 0;
  // The same, giving the row the first statement returns (an INSERT's RETURNING clause; empty when none).
  virtual DbRow execute_returning(const std::vector<DbStatement>& statements) = 0;

  // The number of committed calls that changed this table (rows inserted, updated or deleted, or the table
  // created or dropped), counted from when the counter was first asked for. Every call bumps it after its
  // commit and before it releases the lock, so a reader that sees the count unchanged since before a statement
  // of its own knows that no change to the table has committed since that statement began. Valid as long as
  // this object lives.
  virtual const std::atomic<std::uint64_t>& change_counter(const std::string& table) = 0;

  // Called with the text of every statement run, after the call that ran it has released the lock, on the
  // calling thread (it may run statements itself). Empty: none.
  virtual void observe_statements(std::function<void(std::string_view sql)> observer) = 0;

  // Makes every commit made before it durable, when the engine leaves that to a later moment: the commits made
  // before it survive a power loss once it returns. One call serves many commits.
  virtual void sync() = 0;
};

// Value accessors for rows read back (throw std::bad_variant_access on another kind).
inline std::int64_t as_int(const DbValue& v) { return std::get<std::int64_t>(v); }
inline const std::string& as_text(const DbValue& v) { return std::get<std::string>(v); }

}  // namespace kestrin
