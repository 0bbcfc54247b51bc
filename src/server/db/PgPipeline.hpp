// PgPipeline: libpq's pipeline mode on one connection, for as long as the object lives. Commands are queued and
// their results read back in order at each sync, so a batch of statements costs one round trip.
#pragma once
#include <libpq-fe.h>

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

#include "server/db/PgValues.hpp"

namespace kestrin {

class PgPipeline {
 public:
  // Enters pipeline mode; throws DatabaseError when the connection cannot.
  explicit PgPipeline(PGconn* conn);
  // Reads what is still owed and leaves pipeline mode.
  ~PgPipeline();
  PgPipeline(const PgPipeline&) = delete;
  PgPipeline& operator=(const PgPipeline&) = delete;

  // Queue a command; each throws DatabaseError when the connection fails.
  void query(const std::string& sql);  // without parameters
  void prepare(const std::string& name, const std::string& sql, int parameters);
  void execute(const std::string& name, const PgParams& params);

  // Sends a sync and reads the result of each command queued since the last one, in order: `take` is given each
  // command's index (counted from 0 at each sync) and its result; commands skipped after a failure give none. The
  // message of the first failure, or nullopt.
  std::optional<std::string> sync(const std::function<void(std::size_t, const PGresult*)>& take);

 private:
  void sent(int ok);
  void drain();

  PGconn* conn_;
  std::size_t queued_ = 0;
};

// The database's own message of a failed result (or of the connection, when the result says nothing).
std::string pg_error(PGconn* conn, const PGresult* result);

}  // namespace kestrin
