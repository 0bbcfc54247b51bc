// The push's statements on the device's users; each names the device (`imei = ?1`) and uses its status index.
#include "server/users/PendingUsers.hpp"

#include <nlohmann/json.hpp>

#include "server/db/EngineSql.hpp"
#include "server/users/UserStatements.hpp"
#include "server/users/UsersTable.hpp"

namespace kestrin::users {
namespace {

// The rows of the JSON array ?2 that still hold what was packed are marked sent.
constexpr const char* kMarkSent =
    "UPDATE device_users AS u SET status = ?3 FROM (SELECT CAST(value ->> 0 AS INTEGER) AS row_id,"
    " CAST(value ->> 1 AS INTEGER) AS user_id, value ->> 2 AS phone, CAST(value ->> 3 AS INTEGER) AS daily_attempts,"
    " CAST(value ->> 4 AS INTEGER) AS left_attempts, CAST(value ->> 5 AS INTEGER) AS whitelist,"
    " CAST(value ->> 6 AS INTEGER) AS action FROM {json_rows}(?2)) AS p"
    " WHERE u.imei = ?1 AND u.row_id = p.row_id AND u.status = ?4 AND u.user_id = p.user_id"
    " AND u.phone = p.phone AND u.daily_attempts = p.daily_attempts AND u.left_attempts = p.left_attempts"
    " AND u.whitelist = p.whitelist AND u.action = p.action";

}  // namespace

// Pages by row_id instead of an offset, so rows that stop being NEW between calls shift nothing.
// With NEW rows 3, 5 and 9 and a limit of 2, the first call gives 3 and 5, and a call after 5
// gives 9.
std::vector<DbRow> next_new_rows(Database& db, const std::string& imei, std::int64_t after_row_id,
                                 std::size_t limit) {
  return db.fetchall(
      "SELECT row_id, user_id, phone, user_type, daily_attempts, left_attempts, whitelist, action"
      " FROM device_users WHERE imei = ?1 AND status = ?2 AND row_id > ?3 ORDER BY row_id LIMIT ?4",
      {imei, kNew, after_row_id, static_cast<std::int64_t>(limit)});
}

// If a user was packed with 3 attempts left and use_attempt has since made it 2, the row does not
// match and stays NEW, to be pushed with its current values.
std::int64_t mark_sent(Database& db, const std::string& imei, const std::vector<PackedUser>& packed) {
  // The positions 0 to 6 must follow the order in which kMarkSent extracts them.
  nlohmann::json rows = nlohmann::json::array();
  for (const auto& [row_id, u] : packed)
    rows.push_back({row_id, u.user_id, u.phone, u.daily_attempts, u.left_attempts, u.whitelist, u.action});
  return on_device(
      db, imei,
      {engine_sql(db, kMarkSent), {imei, rows.dump(), kSent, kNew}});
}

// Action and values stay, so the same change is pushed again. A confirm_update arriving after this
// finds no SENT row and changes nothing.
void reset_sent(Database& db, const std::string& imei) {
  on_device(db, imei, {"UPDATE device_users SET status = ?2 WHERE imei = ?1 AND status = ?3", {imei, kNew, kSent}});
}

}  // namespace kestrin::users
