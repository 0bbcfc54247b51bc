// Opens a fleet part's own libpq connection and runs its statements, turning libpq's failures into DatabaseError.
#include "server/fleet/PgSession.hpp"

#include "common/Logging.hpp"
#include "server/db/PgPipeline.hpp"

namespace kestrin::fleet {
namespace {

// The server's notices, among them why it is about to close the session.
void log_session_notice(void*, const char* message) {
  static const auto log = logging::get("PgSession");
  SPDLOG_LOGGER_DEBUG(log, "database notice: {}", message);
}

}  // namespace

PgHandle pg_connect(const std::string& conninfo) {
  // Later keywords win over those of the expanded connection string.
  const char* const keywords[] = {"dbname", "client_encoding", nullptr};
  const char* const values[] = {conninfo.c_str(), "UTF8", nullptr};
  PgHandle conn(PQconnectdbParams(keywords, values, 1), &PQfinish);
  if (!conn) throw DatabaseError("cannot connect to the database: out of memory");
  if (PQstatus(conn.get()) != CONNECTION_OK)
    throw DatabaseError("cannot connect to the database: " + pg_error(conn.get(), nullptr));
  PQsetNoticeProcessor(conn.get(), &log_session_notice, nullptr);
  return conn;
}

PgResultHandle pg_run(PGconn* conn, const std::string& sql, const std::vector<std::string>& params) {
  std::vector<const char*> values;
  values.reserve(params.size());
  for (const auto& param : params) values.push_back(param.c_str());
  PgResultHandle result(PQexecParams(conn, sql.c_str(), static_cast<int>(values.size()), nullptr, values.data(),
                                     nullptr, nullptr, 0),
                        &PQclear);
  const auto status = result ? PQresultStatus(result.get()) : PGRES_FATAL_ERROR;
  if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
    throw DatabaseError("statement failed: " + pg_error(conn, result.get()));
  return result;
}

}  // namespace kestrin::fleet
