// PgConn: one libpq connection under one lock, with a bounded least-recently-used cache of named prepared
// statements. A call's statements go out in one pipeline (BEGIN … COMMIT around them for a transaction); a
// statement new to the cache is prepared in the same pipeline, just before it runs, so it may name a table that an
// earlier statement of the batch creates. Each cached statement knows the tables it writes, read from its text.
#include "server/db/PgConn.hpp"

#include <libpq-fe.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <list>
#include <unordered_map>

#include "common/Logging.hpp"
#include "server/db/EngineCalls.hpp"
#include "server/db/PgPipeline.hpp"
#include "server/db/PgStatementText.hpp"

namespace kestrin {
namespace {

constexpr std::size_t kPreparedStatementLimit = 256;
// Commands sent before their results are read: bounded so that neither side's socket buffer fills while the other
// waits for it (each sync is one round trip; a transaction spans several syncs unharmed).
constexpr std::size_t kPipelineDepth = 512;

struct PgStep {
  std::string_view sql;
  const DbParams& params;
};

using RowsSink = std::function<void(const PGresult*)>;

std::string folded_name(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

// Rows inserted, updated or deleted by a command (a SELECT's row count is no change).
std::int64_t rows_changed_by(const PGresult* result) {
  const std::string_view status = PQcmdStatus(const_cast<PGresult*>(result));
  const bool changes = status.starts_with("INSERT") || status.starts_with("UPDATE") ||
                       status.starts_with("DELETE") || status.starts_with("MERGE");
  const std::string_view count = PQcmdTuples(const_cast<PGresult*>(result));
  std::int64_t rows = 0;
  if (changes) std::from_chars(count.data(), count.data() + count.size(), rows);
  return rows;
}

// The server's notices (a table that already exists, and the like), worth a debug line of the engine's log.
void log_notice(void*, const char* message) {
  static const auto log = logging::get("PgConn");
  SPDLOG_LOGGER_DEBUG(log, "database notice: {}", message);
}

}  // namespace

struct PgConn::Impl {
  struct Prepared {
    std::string sql;  // as the caller wrote it, with `?`
    std::string name;
    PgStatementText text;
    bool ready = false;         // prepared on the server
    std::uint64_t used_in = 0;  // the call that last used it, which must not lose it
    std::uint64_t sent_in = 0;  // the call that queued its preparation
  };

  // What a command queued since the last sync was, to read its result.
  struct Queued {
    Prepared* prepared = nullptr;  // its preparation
    std::size_t step = 0;          // else, when `runs`, the step it ran
    bool runs = false;
  };

  PGconn* conn = nullptr;
  EngineCalls calls;  // its lock guards everything here
  std::list<Prepared> recent;  // most recently used first
  std::unordered_map<std::string_view, std::list<Prepared>::iterator> by_sql;  // keys view into `recent`
  std::vector<std::string> evicted;  // prepared statements to deallocate in the next pipeline
  std::uint64_t call_number = 0;
  std::uint64_t statement_names = 0;

  void check_open() const {
    if (conn == nullptr) throw DatabaseError("database is closed");
  }

  void forget_statements() {
    by_sql.clear();
    recent.clear();
    evicted.clear();
  }

  // A new session: the server's prepared statements went with the old one.
  void reset() {
    forget_statements();
    PQreset(conn);
  }

  void connect_if_broken() {
    check_open();
    if (PQstatus(conn) == CONNECTION_OK) return;
    reset();
    if (PQstatus(conn) != CONNECTION_OK) throw DatabaseError("database connection lost: " + pg_error(conn, nullptr));
  }

  void evict_least_recent() {
    if (recent.back().ready) evicted.push_back(recent.back().name);
    by_sql.erase(recent.back().sql);
    recent.pop_back();
  }

  // The cached statement for this text, or a new one (prepared on the server when it first runs).
  Prepared& lookup(std::string_view sql) {
    auto found = by_sql.find(sql);
    if (found != by_sql.end()) {
      recent.splice(recent.begin(), recent, found->second);
    } else {
      if (recent.size() >= kPreparedStatementLimit && recent.back().used_in != call_number) evict_least_recent();
      recent.push_front({std::string(sql), "k" + std::to_string(++statement_names), pg_statement_text(sql)});
      by_sql.emplace(recent.front().sql, recent.begin());
    }
    recent.front().used_in = call_number;
    return recent.front();
  }

  std::vector<Prepared*> look_up_all(const std::vector<PgStep>& steps) {
    std::vector<Prepared*> found;
    found.reserve(steps.size());
    for (const auto& step : steps) {
      Prepared& prepared = lookup(step.sql);
      if (static_cast<int>(step.params.size()) != prepared.text.parameters)
        throw DatabaseError("statement expects " + std::to_string(prepared.text.parameters) + " parameters, " +
                            std::to_string(step.params.size()) + " given");
      found.push_back(&prepared);
    }
    return found;
  }

  // Runs the steps in one pipeline, in a transaction when asked; `first_rows` takes the first step's result.
  // Returns each step's changed-row count; on any failure rolls back and throws DatabaseError.
  std::vector<std::int64_t> run(const std::vector<PgStep>& steps, bool transaction, const RowsSink& first_rows) {
    connect_if_broken();
    ++call_number;
    const auto prepared = look_up_all(steps);
    std::vector<std::int64_t> changed(steps.size());
    std::optional<std::string> failure;
    try {
      failure = send(steps, prepared, transaction, [&](const Queued& queued, const PGresult* result) {
        if (!queued.runs) {
          queued.prepared->ready = true;
          return;
        }
        if (queued.step == 0 && first_rows) first_rows(result);
        changed[queued.step] = rows_changed_by(result);
        note_changes(*prepared[queued.step], changed[queued.step]);
      });
    } catch (const std::exception& error) {
      failure = error.what();
    }
    if (failure) {
      recover();
      throw DatabaseError("statement failed: " + *failure);
    }
    return changed;
  }

  template <typename Take>
  std::optional<std::string> send(const std::vector<PgStep>& steps, const std::vector<Prepared*>& prepared,
                                  bool transaction, Take&& take) {
    PgPipeline pipeline(conn);
    std::vector<Queued> queued;
    auto control = [&](const std::string& sql) {
      pipeline.query(sql);
      queued.push_back({});
    };
    auto sync = [&] {
      auto failure = pipeline.sync([&](std::size_t i, const PGresult* result) {
        if (queued[i].prepared || queued[i].runs) take(queued[i], result);
      });
      queued.clear();
      return failure;
    };
    // Apart from the call's own statements, which may be ones that refuse to share a transaction (VACUUM).
    if (!evicted.empty()) {
      for (const auto& name : evicted) control("DEALLOCATE " + name);
      evicted.clear();
      if (auto failure = sync()) return failure;
    }
    if (transaction) control("BEGIN");
    for (std::size_t i = 0; i < steps.size(); ++i) {
      Prepared& statement = *prepared[i];
      if (!statement.ready && statement.sent_in != call_number) {
        pipeline.prepare(statement.name, statement.text.text, statement.text.parameters);
        queued.push_back({&statement});
        statement.sent_in = call_number;
      }
      pipeline.execute(statement.name, PgParams(steps[i].params));
      queued.push_back({nullptr, i, true});
      if (queued.size() >= kPipelineDepth)
        if (auto failure = sync()) return failure;
    }
    if (transaction) control("COMMIT");
    return sync();
  }

  void note_changes(const Prepared& statement, std::int64_t rows) {
    if (rows == 0 && !statement.text.defines) return;
    for (const auto& table : statement.text.written) calls.note_changed(table);
  }

  // After a failed call: a connection that is lost, or left mid-way (the server went away before answering all),
  // is reset once; a transaction left open is rolled back.
  void recover() {
    const auto transaction = PQtransactionStatus(conn);
    if (PQstatus(conn) == CONNECTION_BAD || PQpipelineStatus(conn) != PQ_PIPELINE_OFF ||
        transaction == PQTRANS_ACTIVE || transaction == PQTRANS_UNKNOWN)
      return reset();
    if (transaction != PQTRANS_IDLE) PQclear(PQexec(conn, "ROLLBACK"));
  }

  std::vector<std::int64_t> run_one(std::string_view sql, const DbParams& params, const RowsSink& rows) {
    return run({PgStep{sql, params}}, false, rows);
  }

  std::vector<std::int64_t> run_all(const std::vector<DbStatement>& statements, const RowsSink& rows) {
    std::vector<PgStep> steps;
    steps.reserve(statements.size());
    for (const auto& statement : statements) steps.push_back({statement.sql, statement.params});
    return run(steps, true, rows);
  }
};

PgConn::PgConn(const std::string& conninfo) : impl_(new Impl) {
  // Later keywords win over those of the expanded connection string.
  const char* const keywords[] = {"dbname", "client_encoding", nullptr};
  const char* const values[] = {conninfo.c_str(), "UTF8", nullptr};
  impl_->conn = PQconnectdbParams(keywords, values, 1);
  if (impl_->conn == nullptr || PQstatus(impl_->conn) != CONNECTION_OK) {
    const std::string message = impl_->conn ? pg_error(impl_->conn, nullptr) : "out of memory";
    close();
    delete impl_;
    throw DatabaseError("cannot connect to the database: " + message);
  }
  PQsetNoticeProcessor(impl_->conn, &log_notice, nullptr);
}

PgConn::~PgConn() {
  close();
  delete impl_;
}

bool PgConn::is_open() const {
  std::lock_guard lock(impl_->calls.mutex);
  return impl_->conn != nullptr;
}

void PgConn::close() {
  std::lock_guard lock(impl_->calls.mutex);
  impl_->forget_statements();
  PQfinish(impl_->conn);
  impl_->conn = nullptr;
}

std::int64_t PgConn::execute(std::string_view sql, const DbParams& params) {
  std::int64_t rows = 0;
  impl_->calls.call([&] { rows = impl_->run_one(sql, params, {}).front(); }, EngineCalls::one_text(sql));
  return rows;
}

std::optional<DbRow> PgConn::fetchone(std::string_view sql, const DbParams& params) {
  std::optional<DbRow> first;
  impl_->calls.call(
      [&] {
        impl_->run_one(sql, params, [&](const PGresult* result) {
          if (PQntuples(result) > 0) first = pg_row(result, 0);
        });
      },
      EngineCalls::one_text(sql));
  return first;
}

std::vector<DbRow> PgConn::fetchall(std::string_view sql, const DbParams& params) {
  std::vector<DbRow> rows;
  impl_->calls.call(
      [&] {
        impl_->run_one(sql, params, [&](const PGresult* result) {
          for (int row = 0; row < PQntuples(result); ++row) rows.push_back(pg_row(result, row));
        });
      },
      EngineCalls::one_text(sql));
  return rows;
}

void PgConn::executemany(std::string_view sql, const std::vector<DbParams>& rows) {
  impl_->calls.call(
      [&] {
        std::vector<PgStep> steps;
        steps.reserve(rows.size());
        for (const auto& params : rows) steps.push_back({sql, params});
        impl_->run(steps, true, {});
      },
      EngineCalls::repeated_text(sql, rows.size()));
}

std::vector<std::int64_t> PgConn::execute_transaction(const std::vector<DbStatement>& statements) {
  std::vector<std::int64_t> changed;
  impl_->calls.call([&] { changed = impl_->run_all(statements, {}); }, EngineCalls::all_texts(statements));
  return changed;
}

DbRow PgConn::execute_returning(const std::vector<DbStatement>& statements) {
  DbRow returned;
  impl_->calls.call(
      [&] {
        impl_->run_all(statements, [&](const PGresult* result) {
          if (PQntuples(result) > 0) returned = pg_row(result, 0);
        });
      },
      EngineCalls::all_texts(statements));
  return returned;
}

// PostgreSQL folds unquoted names to lower case, and the statements' tables are noted so.
const std::atomic<std::uint64_t>& PgConn::change_counter(const std::string& table) {
  return impl_->calls.counter(folded_name(table));
}

void PgConn::observe_statements(std::function<void(std::string_view sql)> observer) {
  impl_->calls.observe(std::move(observer));
}

// A commit is durable on the server once it returns: there is nothing left to flush.
void PgConn::sync() {}

}  // namespace kestrin
