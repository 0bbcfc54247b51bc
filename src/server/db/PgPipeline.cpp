// Queues commands in libpq's pipeline mode and reads their results back at each sync.
#include "server/db/PgPipeline.hpp"

#include <memory>

namespace kestrin {
namespace {

using OwnedResult = std::unique_ptr<PGresult, decltype(&PQclear)>;

OwnedResult next_result(PGconn* conn) { return OwnedResult(PQgetResult(conn), &PQclear); }

std::string without_trailing_blanks(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

}  // namespace

// The primary message field is preferred because it leaves out the severity prefix and position
// lines that the connection's message carries. Trailing blanks go, as libpq ends its messages with
// a newline and callers append this text to their own.
std::string pg_error(PGconn* conn, const PGresult* result) {
  const char* primary = result ? PQresultErrorField(result, PG_DIAG_MESSAGE_PRIMARY) : nullptr;
  return without_trailing_blanks(primary ? primary : PQerrorMessage(conn));
}

PgPipeline::PgPipeline(PGconn* conn) : conn_(conn) {
  if (PQenterPipelineMode(conn_) != 1) throw DatabaseError("cannot enter pipeline mode: " + pg_error(conn_, nullptr));
}

PgPipeline::~PgPipeline() {
  // The order matters: libpq refuses to leave pipeline mode while results are still waiting to be
  // read.
  drain();
  PQexitPipelineMode(conn_);
}

void PgPipeline::sent(int ok) {
  if (ok != 1) throw DatabaseError("sending to the database failed: " + pg_error(conn_, nullptr));
  // Counted only once libpq has accepted the command, so sync() waits for exactly as many result
  // series as were queued.
  ++queued_;
}

void PgPipeline::query(const std::string& sql) {
  sent(PQsendQueryParams(conn_, sql.c_str(), 0, nullptr, nullptr, nullptr, nullptr, 0));
}

void PgPipeline::prepare(const std::string& name, const std::string& sql, int parameters) {
  sent(PQsendPrepare(conn_, name.c_str(), sql.c_str(), parameters, nullptr));
}

void PgPipeline::execute(const std::string& name, const PgParams& params) {
  // libpq copies the parameters into its own buffer, so they need to live only until this call
  // returns. The final 0 asks for text results, the format pg_row() decodes.
  sent(PQsendQueryPrepared(conn_, name.c_str(), params.count(), params.values(), params.lengths(), params.formats(),
                           0));
}

std::optional<std::string> PgPipeline::sync(const std::function<void(std::size_t, const PGresult*)>& take) {
  if (PQpipelineSync(conn_) != 1) throw DatabaseError("sending to the database failed: " + pg_error(conn_, nullptr));
  const std::size_t commands = queued_;
  queued_ = 0;
  std::optional<std::string> failure;
  // With three commands queued and the second failing, `take` gets index 0, the second's message
  // becomes the failure, and the third reports PGRES_PIPELINE_ABORTED and is passed over.
  for (std::size_t i = 0; i < commands; ++i) {
    // Each command's results end with a null one.
    while (OwnedResult result = next_result(conn_)) {
      const auto status = PQresultStatus(result.get());
      if (status == PGRES_FATAL_ERROR || status == PGRES_NONFATAL_ERROR || status == PGRES_BAD_RESPONSE) {
        if (!failure) failure = pg_error(conn_, result.get());
      } else if (status != PGRES_PIPELINE_ABORTED) {
        take(i, result.get());
      }
    }
    // A lost connection will never deliver the sync marker, so reading stops here.
    if (PQstatus(conn_) == CONNECTION_BAD) return failure ? failure : pg_error(conn_, nullptr);
  }
  OwnedResult end = next_result(conn_);
  if (!end || PQresultStatus(end.get()) != PGRES_PIPELINE_SYNC)
    return failure ? failure : "the database answered out of order: " + pg_error(conn_, end.get());
  return failure;
}

// After a failure mid-way: the commands queued since the last sync are synced and their results read and dropped,
// so the connection leaves pipeline mode idle.
void PgPipeline::drain() {
  if (queued_ == 0 || PQstatus(conn_) == CONNECTION_BAD) return;
  try {
    // Errors are swallowed because this runs in the destructor, where an escaping exception would
    // end the process.
    sync([](std::size_t, const PGresult*) {});
  } catch (const DatabaseError&) {
  }
}

}  // namespace kestrin

