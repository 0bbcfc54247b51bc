// SQLiteConnClass: one SQLite connection under one lock, with a bounded least-recently-used cache of prepared
// statements (statements shared by all devices stay prepared while per-device ones come and go). Each cached
// statement knows the tables it writes, taken from the authorizer when it is compiled, so every committed change
// counts on its table's change counter whoever made it.
#include "server/db/SQLiteConn.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <list>
#include <string>
#include <type_traits>
#include <unordered_map>

#include "server/db/EngineCalls.hpp"

namespace kestrin {
namespace {

constexpr std::size_t kStatementCacheLimit = 256;
// A lock held by another connection is waited for up to 60 seconds before SQLite reports the
// database busy.
constexpr int kBusyTimeoutMs = 60000;

// Resets a cached statement and clears its bindings whatever way the call leaves.
class StatementUse {
 public:
  explicit StatementUse(sqlite3_stmt* stmt) : stmt_(stmt) {}
  ~StatementUse() {
    // A query stopped before its last row, as fetchone() does, stays active and keeps its read
    // transaction open until it is reset. Clearing the bindings also frees the copies that bind()
    // had SQLite make.
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
  }
  StatementUse(const StatementUse&) = delete;
  StatementUse& operator=(const StatementUse&) = delete;
  sqlite3_stmt* get() const { return stmt_; }

 private:
  sqlite3_stmt* stmt_;
};

// Used on what follows the first statement. Only white space passes: a trailing comment or a
// second semicolon counts as more text.
bool only_blanks(const char* text) {
  for (; *text != '\0'; ++text)
    if (!std::isspace(static_cast<unsigned char>(*text))) return false;
  return true;
}

DbValue column_value(sqlite3_stmt* stmt, int column) {
  switch (sqlite3_column_type(stmt, column)) {
    case SQLITE_INTEGER:
      return static_cast<std::int64_t>(sqlite3_column_int64(stmt, column));
    case SQLITE_FLOAT:
      return sqlite3_column_double(stmt, column);
    case SQLITE_TEXT: {
      const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
      // The length is asked for after the text, so it counts the UTF-8 bytes just produced, and a
      // NUL inside the value is kept. The copy is needed because SQLite's pointer is good only
      // until the next step or reset.
      return std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(stmt, column)));
    }
    case SQLITE_BLOB: {
      // An empty blob comes back as a null pointer with size 0, which makes an empty Bytes.
      const auto* data = static_cast<const std::uint8_t*>(sqlite3_column_blob(stmt, column));
      return Bytes(data, data + sqlite3_column_bytes(stmt, column));
    }
    default:
      return std::monostate{};
  }
}

DbRow read_row(sqlite3_stmt* stmt) {
  DbRow row;
  const int columns = sqlite3_column_count(stmt);
  row.reserve(static_cast<std::size_t>(columns));
  for (int i = 0; i < columns; ++i) row.push_back(column_value(stmt, i));
  return row;
}

}  // namespace

struct SQLiteConnClass::Impl {
  struct Cached {
    std::string sql;
    sqlite3_stmt* stmt = nullptr;
    std::vector<std::string> written;  // tables the statement inserts into, updates, deletes from, creates or drops
    bool defines = false;              // it creates or drops a table: a change even with no row changed
  };

  sqlite3* db = nullptr;
  EngineCalls calls;  // its lock guards everything here
  bool unsynced = false;  // a write call ran since the last flush
  std::list<Cached> recent;  // most recently used first
  // List nodes stay where they are when others are added, removed or spliced, so both the views
  // and the iterators hold until their own entry goes.
  std::unordered_map<std::string_view, std::list<Cached>::iterator> by_sql;  // keys view into `recent`
  Cached* compiling = nullptr;  // the statement being compiled, whose written tables the authorizer notes

  // SQLite calls this for each action it meets while compiling, including those in triggers the
  // statement would fire, so their tables are noted too. It only observes: every path returns
  // SQLITE_OK.
  static int note_written(void* self, int action, const char* table, const char*, const char*, const char*) {
    Cached* cached = static_cast<Impl*>(self)->compiling;
    // `compiling` is null for statements run through exec() and when SQLite recompiles a cached
    // one after a schema change; the tables noted at the first compilation then stand. Some
    // actions, such as a SELECT, name no table.
    if (cached == nullptr || table == nullptr) return SQLITE_OK;
    switch (action) {
      case SQLITE_CREATE_TABLE:
      case SQLITE_DROP_TABLE:
        cached->defines = true;
        [[fallthrough]];
      case SQLITE_INSERT:
      case SQLITE_UPDATE:
      case SQLITE_DELETE:
        // An UPDATE is reported once for each column it sets, so the same table can arrive several
        // times.
        if (std::find(cached->written.begin(), cached->written.end(), table) == cached->written.end())
          cached->written.emplace_back(table);
        break;
      default:
        break;
    }
    return SQLITE_OK;
  }

  [[noreturn]] void fail(std::string_view what) const {
    throw DatabaseError(std::string(what) + ": " + (db ? sqlite3_errmsg(db) : "database is closed"));
  }

  void check_open() const {
    if (db == nullptr) throw DatabaseError("database is closed");
  }

  void exec(const char* sql) {
    if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) fail(sql);
  }

  void finalize_all() {
    for (auto& cached : recent) sqlite3_finalize(cached.stmt);
    // The map goes before the list, since its keys view into the list's strings.
    by_sql.clear();
    recent.clear();
  }

  void evict_least_recent() {
    // The key views the entry's own text, so the map entry must go while that text still exists.
    by_sql.erase(recent.back().sql);
    sqlite3_finalize(recent.back().stmt);
    recent.pop_back();
  }

  // The statement compiled, with the tables it writes.
  Cached compile(std::string_view sql) {
    Cached cached;
    cached.sql = std::string(sql);
    // Points at a local, so it is set just for the prepare call and cleared before anything can
    // throw.
    compiling = &cached;
    const char* tail = nullptr;
    // The length includes the terminating NUL, which spares SQLite a copy of the text. The
    // persistent flag tells it the statement will be kept for long.
    const int rc = sqlite3_prepare_v3(db, cached.sql.c_str(), static_cast<int>(cached.sql.size() + 1),
                                      SQLITE_PREPARE_PERSISTENT, &cached.stmt, &tail);
    compiling = nullptr;
    if (rc != SQLITE_OK) fail("prepare failed");
    // Empty text or a lone comment compiles without error to a null statement. For "SELECT 1;
    // SELECT 2" only the first is compiled and the second is left in `tail`; both cases are
    // refused.
    if (cached.stmt == nullptr || !only_blanks(tail)) {
      sqlite3_finalize(cached.stmt);
      throw DatabaseError("exactly one statement expected: " + cached.sql);
    }
    return cached;
  }

  // The prepared statement for this text, from the cache or compiled into it.
  Cached& prepare(std::string_view sql) {
    check_open();
    if (auto found = by_sql.find(sql); found != by_sql.end()) {
      // Moves the entry to the front without copying it, so the iterator in the map stays valid.
      recent.splice(recent.begin(), recent, found->second);
      return *found->second;
    }
    // Compiled before making room, so a statement that fails to compile costs no cached one its
    // place.
    Cached cached = compile(sql);
    if (recent.size() >= kStatementCacheLimit) evict_least_recent();
    recent.push_front(std::move(cached));
    // The key has to view the stored entry's text: the caller's `sql` may be gone by the next
    // lookup.
    by_sql.emplace(recent.front().sql, recent.begin());
    return recent.front();
  }

  void bind(sqlite3_stmt* stmt, const DbParams& params) const {
    // SQLite would run a statement with unbound parameters as if they were NULL, so a wrong count
    // is refused here. The count is the largest parameter number: a statement using only ?5
    // expects 5.
    if (static_cast<int>(params.size()) != sqlite3_bind_parameter_count(stmt))
      throw DatabaseError("statement expects " + std::to_string(sqlite3_bind_parameter_count(stmt)) +
                          " parameters, " + std::to_string(params.size()) + " given");
    for (int i = 1; i <= static_cast<int>(params.size()); ++i) {
      const int rc = std::visit(
          [&](const auto& v) {
            using T = std::decay_t<decltype(v)>;
            // SQLITE_TRANSIENT makes SQLite copy texts and blobs, so `params` need not outlive the
            // call. An empty blob is bound from "" because a null pointer would bind NULL instead.
            if constexpr (std::is_same_v<T, std::monostate>) return sqlite3_bind_null(stmt, i);
            else if constexpr (std::is_same_v<T, std::int64_t>) return sqlite3_bind_int64(stmt, i, v);
            else if constexpr (std::is_same_v<T, double>) return sqlite3_bind_double(stmt, i, v);
            else if constexpr (std::is_same_v<T, std::string>)
              return sqlite3_bind_text64(stmt, i, v.data(), v.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
            else return sqlite3_bind_blob64(stmt, i, v.empty() ? "" : static_cast<const void*>(v.data()), v.size(),
                                            SQLITE_TRANSIENT);
          },
          params[static_cast<std::size_t>(i - 1)]);
      if (rc != SQLITE_OK) fail("bind failed");
    }
  }

  // Steps a bound statement; rows go to `sink` (which returns false to stop after that row).
  template <typename Sink>
  void run(sqlite3_stmt* stmt, Sink&& sink) const {
    for (;;) {
      const int rc = sqlite3_step(stmt);
      if (rc == SQLITE_DONE) return;
      if (rc != SQLITE_ROW) fail("statement failed");
      // Stopping here leaves the statement in mid-query; the caller's StatementUse resets it.
      if (!sink(stmt)) return;
    }
  }

  // Runs one statement, rows to `sink`; notes the tables it changed and gives the number of rows it changed.
  template <typename Sink>
  std::int64_t run_statement(std::string_view sql, const DbParams& params, Sink&& sink) {
    Cached& cached = prepare(sql);
    // The running total is compared because SQLite's per-statement count keeps its old value after
    // a SELECT. A total going from 10 to 13 means 3 rows, those changed by triggers included.
    const auto before = sqlite3_total_changes64(db);
    {
      // The inner block makes sure the statement is reset before the total is read again, even
      // when the sink stopped it early.
      StatementUse use(cached.stmt);
      bind(use.get(), params);
      run(use.get(), sink);
    }
    const std::int64_t rows = sqlite3_total_changes64(db) - before;
    // CREATE TABLE and DROP TABLE may change no rows, hence the second test. When any row changed,
    // every table the statement can write is noted, even if only one of them was touched.
    if (rows > 0 || cached.defines) {
      for (const auto& table : cached.written) calls.note_changed(table);
    }
    return rows;
  }

  std::int64_t run_counting(std::string_view sql, const DbParams& params) {
    return run_writing(sql, params, [](sqlite3_stmt*) { return true; });
  }

  template <typename Sink>
  std::int64_t run_writing(std::string_view sql, const DbParams& params, Sink&& sink) {
    // Set before the statement runs, so a failure part-way still leaves sync() something to flush.
    unsynced = true;
    return run_statement(sql, params, std::forward<Sink>(sink));
  }

  // Runs the statements in one transaction; `first_sink` takes the rows of the first one.
  template <typename Sink>
  std::vector<std::int64_t> run_transaction(const std::vector<DbStatement>& statements, Sink&& first_sink) {
    std::vector<std::int64_t> changed;
    transaction([&] {
      for (const auto& statement : statements) {
        // `changed` is empty only for the first statement, as each one adds its count after it has
        // run. With three statements, the first feeds `first_sink` and the rows of the other two
        // are dropped.
        changed.push_back(changed.empty() ? run_writing(statement.sql, statement.params, first_sink)
                                          : run_counting(statement.sql, statement.params));
      }
    });
    return changed;
  }

  // BEGIN IMMEDIATE, the work, COMMIT; on any failure ROLLBACK and DatabaseError.
  template <typename Work>
  void transaction(Work&& work) {
    check_open();
    // IMMEDIATE takes the write lock at once, so waiting for another writer happens here and not
    // half-way through the work. It stands outside the try because a BEGIN that failed leaves
    // nothing to roll back.
    exec("BEGIN IMMEDIATE");
    try {
      work();
      // Inside the try, so a failed COMMIT is rolled back too and the connection is not left in an
      // open transaction.
      exec("COMMIT");
    } catch (const std::exception& error) {
      // Called directly, with its result ignored: SQLite may already have rolled back by itself,
      // and a second error must not replace the one being handled.
      sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
      if (dynamic_cast<const DatabaseError*>(&error)) throw;
      throw DatabaseError(error.what());
    }
  }
};

SQLiteConnClass::SQLiteConnClass(const std::filesystem::path& path) : impl_(new Impl) {
  try {
    // NOMUTEX turns off SQLite's own lock on the connection, so every use of `db` relies on the
    // lock in `calls`. A failed open usually still gives a handle, which fail() reads the message
    // from and close() releases.
    if (sqlite3_open_v2(path.c_str(), &impl_->db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                        nullptr) != SQLITE_OK)
      impl_->fail("cannot open " + path.string());
    sqlite3_busy_timeout(impl_->db, kBusyTimeoutMs);
    // Installed before any statement is cached, since a statement's tables are learned only while
    // it compiles.
    sqlite3_set_authorizer(impl_->db, &Impl::note_written, impl_);
    impl_->exec("PRAGMA journal_mode=WAL");
    // In WAL mode NORMAL does not flush the log at each commit, so a recent commit can be lost on
    // power failure until sync() has run.
    impl_->exec("PRAGMA synchronous=NORMAL");
  } catch (...) {
    // The destructor does not run when a constructor throws, so the handle and impl_ are released
    // here.
    close();
    delete impl_;
    throw;
  }
}

SQLiteConnClass::~SQLiteConnClass() {
  close();
  delete impl_;
}

bool SQLiteConnClass::is_open() const {
  std::lock_guard lock(impl_->calls.mutex);
  return impl_->db != nullptr;
}

void SQLiteConnClass::close() {
  std::lock_guard lock(impl_->calls.mutex);
  // Statements are finalized first, because sqlite3_close_v2 keeps the connection alive while any
  // remain. A second close() finds an empty cache and a null handle, and both calls then do
  // nothing.
  impl_->finalize_all();
  sqlite3_close_v2(impl_->db);
  impl_->db = nullptr;
}

std::int64_t SQLiteConnClass::execute(std::string_view sql, const DbParams& params) {
  std::int64_t rows = 0;
  impl_->calls.call([&] { rows = impl_->run_counting(sql, params); }, EngineCalls::one_text(sql));
  return rows;
}

std::optional<DbRow> SQLiteConnClass::fetchone(std::string_view sql, const DbParams& params) {
  std::optional<DbRow> first;
  impl_->calls.call(
      [&] {
        impl_->run_statement(sql, params, [&](sqlite3_stmt* stmt) {
          first = read_row(stmt);
          // Stops after one row; with no row at all `first` stays nullopt.
          return false;
        });
      },
      EngineCalls::one_text(sql));
  return first;
}

std::vector<DbRow> SQLiteConnClass::fetchall(std::string_view sql, const DbParams& params) {
  std::vector<DbRow> rows;
  impl_->calls.call(
      [&] {
        impl_->run_statement(sql, params, [&](sqlite3_stmt* stmt) {
          rows.push_back(read_row(stmt));
          return true;
        });
      },
      EngineCalls::one_text(sql));
  return rows;
}

void SQLiteConnClass::executemany(std::string_view sql, const std::vector<DbParams>& rows) {
  impl_->calls.call(
      [&] {
        // One transaction covers the batch, so a failing row undoes those before it. Each row
        // after the first finds the statement in the cache.
        impl_->transaction([&] {
          for (const auto& params : rows) impl_->run_counting(sql, params);
        });
      },
      EngineCalls::repeated_text(sql, rows.size()));
}

std::vector<std::int64_t> SQLiteConnClass::execute_transaction(const std::vector<DbStatement>& statements) {
  std::vector<std::int64_t> changed;
  impl_->calls.call([&] { changed = impl_->run_transaction(statements, [](sqlite3_stmt*) { return true; }); },
              EngineCalls::all_texts(statements));
  return changed;
}

DbRow SQLiteConnClass::execute_returning(const std::vector<DbStatement>& statements) {
  DbRow returned;
  impl_->calls.call(
      [&] {
        impl_->run_transaction(statements, [&](sqlite3_stmt* stmt) {
          // Keeps the first row the first statement gives and still lets it run to its end. The
          // result is empty when it gives none.
          if (returned.empty()) returned = read_row(stmt);
          return true;
        });
      },
      EngineCalls::all_texts(statements));
  return returned;
}

const std::atomic<std::uint64_t>& SQLiteConnClass::change_counter(const std::string& table) {
  return impl_->calls.counter(table);
}

void SQLiteConnClass::observe_statements(std::function<void(std::string_view sql)> observer) {
  impl_->calls.observe(std::move(observer));
}

void SQLiteConnClass::sync() {
  std::lock_guard lock(impl_->calls.mutex);
  impl_->check_open();
  if (!impl_->unsynced) return;
  sqlite3_file* wal = nullptr;
  // Gives SQLite's file object for the journal, which in WAL mode is the log. The flush below goes
  // straight to it, with no checkpoint.
  if (sqlite3_file_control(impl_->db, "main", SQLITE_FCNTL_JOURNAL_POINTER, &wal) != SQLITE_OK)
    impl_->fail("cannot reach the write-ahead log");
  // A file without methods is not open, so there is nothing to flush.
  if (wal != nullptr && wal->pMethods != nullptr && wal->pMethods->xSync(wal, SQLITE_SYNC_NORMAL) != SQLITE_OK)
    throw DatabaseError("flushing the write-ahead log to the disk failed");
  // Cleared only after success, so a failed flush is tried again by the next sync().
  impl_->unsynced = false;
}

}  // namespace kestrin
