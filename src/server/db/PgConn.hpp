// PgConn: the PostgreSQL engine, one libpq connection shared by the service's threads under one lock.
#pragma once
#include <string>

#include "server/db/Database.hpp"

namespace kestrin {

class PgConn final : public Database {
 public:
  // Connects with a libpq connection string (keywords or a postgresql:// URI); the client encoding is UTF-8.
  // Throws DatabaseError with libpq's message, which never repeats the string itself.
  explicit PgConn(const std::string& conninfo);
  ~PgConn();
  PgConn(const PgConn&) = delete;
  PgConn& operator=(const PgConn&) = delete;

  SqlDialect dialect() const override { return SqlDialect::postgresql; }
  bool is_open() const override;
  void close() override;

  // A call that finds the connection broken (the server restarted) resets it once before it fails; the next call
  // runs on the new connection.
  std::int64_t execute(std::string_view sql, const DbParams& params = {}) override;
  std::optional<DbRow> fetchone(std::string_view sql, const DbParams& params = {}) override;
  std::vector<DbRow> fetchall(std::string_view sql, const DbParams& params = {}) override;
  void executemany(std::string_view sql, const std::vector<DbParams>& rows) override;
  std::vector<std::int64_t> execute_transaction(const std::vector<DbStatement>& statements) override;
  DbRow execute_returning(const std::vector<DbStatement>& statements) override;
  const std::atomic<std::uint64_t>& change_counter(const std::string& table) override;
  void observe_statements(std::function<void(std::string_view sql)> observer) override;
  // Nothing to do: a PostgreSQL commit is durable once it returns.
  void sync() override;

 private:
  struct Impl;
  Impl* impl_;
};

}  // namespace kestrin
