// The device users table: one row per user of a registered device, keyed by the device's IMEI. The indexes
// serve the statements that run per device (its list, its pending rows, its scheduled users, its slots) and the
// fleet-wide search by phone.
#include "server/db/EngineSql.hpp"
#include "server/users/UsersTable.hpp"

#include <algorithm>
#include <memory>
#include <mutex>
#include <unordered_map>

#include <fmt/format.h>

namespace kestrin::users {
namespace {

// The change counts of the devices written to since the start; a count, once made, stays where it is.
class ChangeCounts {
 public:
  // The lock covers only the lookup and the insertion; callers use the returned count without it.
  // That works because the map holds pointers: a rehash moves the pointers, not the counts, and no
  // entry is erased.
  std::atomic<std::uint64_t>& of(const std::string& imei) {
    std::lock_guard lock(mutex_);
    auto& count = counts_[imei];
    if (!count) count = std::make_unique<std::atomic<std::uint64_t>>(0);
    return *count;
  }

 private:
  std::mutex mutex_;
  std::unordered_map<std::string, std::unique_ptr<std::atomic<std::uint64_t>>> counts_;
};

ChangeCounts& change_counts() {
  static ChangeCounts counts;
  return counts;
}

}  // namespace

// Table and indexes are created in one transaction. In the table's SQL `{{id}}` is doubled so that
// fmt leaves `{id}` for engine_sql to receive. The phone index takes its expression from
// phone_key, so it must change together with the comparisons.
void create_users_table(Database& db) {
  db.execute_transaction({
      {engine_sql(db, fmt::format("CREATE TABLE IF NOT EXISTS {} (imei TEXT NOT NULL, {{id}}, "
                   "user_id INTEGER NOT NULL, phone TEXT NOT NULL, "
                   "user_type INTEGER NOT NULL DEFAULT 0, daily_attempts INTEGER NOT NULL DEFAULT 0, "
                   "left_attempts INTEGER NOT NULL DEFAULT 0, whitelist INTEGER NOT NULL DEFAULT 0, "
                   "note_1 TEXT DEFAULT '', note_2 TEXT DEFAULT '', temp_access_from TEXT DEFAULT '', "
                   "temp_access_to TEXT DEFAULT '', working_days TEXT DEFAULT '', working_hours TEXT DEFAULT '', "
                   "action INTEGER DEFAULT 0, status INTEGER DEFAULT 0, UNIQUE (imei, user_id))",
                   kTable)),
       {}},
      {fmt::format("CREATE INDEX IF NOT EXISTS device_users_status ON {} (imei, status)", kTable), {}},
      {fmt::format("CREATE INDEX IF NOT EXISTS device_users_action ON {} (imei, action)", kTable), {}},
      {fmt::format("CREATE INDEX IF NOT EXISTS device_users_type ON {} (imei, user_type)", kTable), {}},
      {fmt::format("CREATE INDEX IF NOT EXISTS device_users_phone ON {} ({}, imei)", kTable, phone_key(db, "phone")),
       {}},
  });
}

// For "phone", SQLite gets `phone COLLATE NOCASE`; the other dialect gets `(lower(phone) COLLATE
// "C")`, whose outer parentheses let it stand as an index expression.
std::string phone_key(const Database& db, std::string_view expression) {
  if (db.dialect() == SqlDialect::sqlite) return fmt::format("{} COLLATE NOCASE", expression);
  return fmt::format("(lower({}) COLLATE \"C\")", expression);
}

const std::atomic<std::uint64_t>& change_counter(const std::string& imei) { return change_counts().of(imei); }

namespace {

struct Relay {
  std::mutex mutex;
  std::function<void(const std::string&)> to;
};

Relay& relay() {
  static Relay relay;
  return relay;
}

}  // namespace

// Replaces the earlier callback. A call whose copy was taken before the replacement may still run
// after this returns.
void share_changes(std::function<void(const std::string& imei)> to) {
  const std::lock_guard lock(relay().mutex);
  relay().to = std::move(to);
}

void changed_elsewhere(const std::string& imei) { change_counts().of(imei).fetch_add(1); }

void note_changed(const std::string& imei) {
  changed_elsewhere(imei);
  std::function<void(const std::string&)> to;
  {
    // The callback is copied under the lock and called outside it, so a slow one does not hold up
    // other writers, and one that calls share_changes does not deadlock on this mutex.
    const std::lock_guard lock(relay().mutex);
    to = relay().to;
  }
  if (to) to(imei);
}

// The bump follows the write's return, so a write that throws or matches no row leaves the count
// as it was.
std::int64_t on_device(Database& db, const std::string& imei, const DbStatement& write) {
  const std::int64_t changed = db.execute(write.sql, write.params);
  if (changed > 0) note_changed(imei);
  return changed;
}

std::vector<std::int64_t> on_device_all(Database& db, const std::string& imei,
                                        const std::vector<DbStatement>& writes) {
  const auto changed = db.execute_transaction(writes);
  // One bump serves the whole transaction: row counts {0, 2, 1} bump once, {0, 0} not at all.
  if (std::any_of(changed.begin(), changed.end(), [](std::int64_t rows) { return rows > 0; })) note_changed(imei);
  return changed;
}

}  // namespace kestrin::users
