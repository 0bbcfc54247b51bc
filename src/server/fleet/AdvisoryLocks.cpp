// AdvisoryLocks: pg_try_advisory_lock and pg_advisory_unlock on the session's connection, with the keys it took
// remembered so that a check can compare them with pg_locks and a new session can start with none.
#include "server/fleet/AdvisoryLocks.hpp"

#include <algorithm>

#include "common/Logging.hpp"
#include "server/db/PgPipeline.hpp"

namespace kestrin::fleet {
namespace {

// pg_locks shows a two-key advisory lock with its keys as unsigned 32-bit oids: classid, objid, and objsubid 2.
constexpr const char* kLocksOfThisSession =
    "SELECT classid::bigint, objid::bigint FROM pg_locks "
    "WHERE locktype = 'advisory' AND objsubid = 2 AND granted AND pid = pg_backend_pid()";
// pg_locks lists the locks of the whole server, while an advisory lock belongs to one database,
// hence the filter on the current database.
constexpr const char* kLockHeld =
    "SELECT 1 FROM pg_locks WHERE locktype = 'advisory' AND objsubid = 2 AND granted AND classid = ? AND objid = ? "
    "AND database = (SELECT oid FROM pg_database WHERE datname = current_database())";

std::vector<std::string> key_params(LockKey key) { return {std::to_string(key.space), std::to_string(key.id)}; }

// Going through uint32_t keeps a negative key's bits and makes it the positive number pg_locks
// shows: -1 becomes 4294967295.
std::int64_t as_oid(std::int32_t key) { return static_cast<std::uint32_t>(key); }

// The reverse of as_oid: "4294967295" is read as an unsigned number and becomes -1 again.
std::int32_t key_of_oid(const char* text) { return static_cast<std::int32_t>(std::stoul(text)); }

std::vector<LockKey> locks_of_session(PGconn* conn) {
  const auto result = pg_run(conn, kLocksOfThisSession);
  std::vector<LockKey> keys;
  for (int row = 0; row < PQntuples(result.get()); ++row)
    keys.push_back({key_of_oid(PQgetvalue(result.get(), row, 0)), key_of_oid(PQgetvalue(result.get(), row, 1))});
  return keys;
}

const std::shared_ptr<spdlog::logger>& locks_log() {
  static const auto log = logging::get("AdvisoryLocks");
  return log;
}

}  // namespace

AdvisoryLocks::AdvisoryLocks(std::string conninfo) : conn_(pg_connect(conninfo)) {}

AdvisoryLocks::~AdvisoryLocks() = default;

bool AdvisoryLocks::try_lock(LockKey key) {
  // PostgreSQL counts repeated locks of one session, and each needs its own unlock. Asking only
  // once per key keeps the single unlock statement enough.
  if (holds(key)) return true;
  const auto result = pg_run(conn_.get(), "SELECT pg_try_advisory_lock($1::integer, $2::integer)", key_params(key));
  // The server answers at once, without waiting: "f" when another session holds the key, which is
  // then not remembered.
  if (std::string_view(PQgetvalue(result.get(), 0, 0)) != "t") return false;
  held_.push_back(key);
  return true;
}

void AdvisoryLocks::unlock(LockKey key) {
  const auto found = std::find(held_.begin(), held_.end(), key);
  if (found == held_.end()) return;
  // Forgotten before the statement runs, so holds() is already false even if pg_run throws.
  held_.erase(found);
  pg_run(conn_.get(), "SELECT pg_advisory_unlock($1::integer, $2::integer)", key_params(key));
}

// False means that every lock is gone, not just the missing one, and that a new connection was
// tried; the caller has to take its locks again. With no key held, the query still runs and so
// tests the connection.
bool AdvisoryLocks::check() {
  // PQstatus only knows what the last use of the connection showed; a session that died since then
  // is found by the query below.
  if (PQstatus(conn_.get()) != CONNECTION_OK) return reconnected();
  try {
    const auto session = locks_of_session(conn_.get());
    const auto lost = std::find_if(held_.begin(), held_.end(), [&](LockKey key) {
      return std::find(session.begin(), session.end(), key) == session.end();
    });
    if (lost == held_.end()) return true;
    SPDLOG_LOGGER_WARN(locks_log(), "The advisory locks' database session no longer holds lock ({}, {})",
                       lost->space, lost->id);
  } catch (const DatabaseError& error) {
    SPDLOG_LOGGER_WARN(locks_log(), "The advisory locks' database session failed: {}", error.what());
  }
  return reconnected();
}

bool AdvisoryLocks::holds(LockKey key) const { return std::find(held_.begin(), held_.end(), key) != held_.end(); }

int AdvisoryLocks::backend_pid() const { return PQbackendPID(conn_.get()); }

// A new session, which starts with no lock: PQreset ends the old one, if the server still keeps it, with its locks.
bool AdvisoryLocks::reconnected() {
  held_.clear();
  PQreset(conn_.get());
  if (PQstatus(conn_.get()) == CONNECTION_OK)
    SPDLOG_LOGGER_INFO(locks_log(), "The advisory locks' database session is back, holding no lock");
  else
    SPDLOG_LOGGER_WARN(locks_log(), "Cannot reconnect the advisory locks' database session: {}",
                       pg_error(conn_.get(), nullptr));
  // False even when the new connection works, since the locks went with the old session.
  return false;
}

// A 32-bit FNV-1a hash of the name, the same in every process, so separate processes get the same
// key for a name. Different names can share a key. An empty name leaves the start value
// 2166136261, which as a signed number is -2128831035.
LockKey AdvisoryLocks::key_of(std::int32_t space, std::string_view name) {
  std::uint32_t hash = 2166136261u;
  for (const char c : name) {
    // The cast keeps a byte above 127 from being sign-extended into the upper bits of the hash.
    hash ^= static_cast<unsigned char>(c);
    hash *= 16777619u;
  }
  return {space, static_cast<std::int32_t>(hash)};
}

// Looks through db's own connection and counts a lock held by any session of that database. The
// answer is a snapshot: the lock may be taken or released right after it.
bool lock_held(Database& db, LockKey key) {
  return db.fetchone(kLockHeld, {as_oid(key.space), as_oid(key.id)}).has_value();
}

}  // namespace kestrin::fleet
