// Statements that a device's frames run on its users. Each names the device (`imei = ?1`); a phone is compared as
// everywhere (phone_key).
#include "server/users/DeviceUserReports.hpp"

#include <unordered_map>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "server/db/EngineSql.hpp"
#include "server/users/UserLists.hpp"
#include "server/users/UserStatements.hpp"
#include "server/users/UsersTable.hpp"

namespace kestrin::users {
namespace {

// The device's users holding the phone bound as ?2.
std::string device_phone(const Database& db) {
  // Running both sides through phone_key makes the stored phone and the reported one meet in the
  // same form. The fragment claims ?1 for the IMEI and ?2 for the phone, so a statement built on
  // it binds those two first and numbers its own values from ?3.
  return fmt::format("imei = ?1 AND {} = {}", phone_key(db, "phone"), phone_key(db, "?2"));
}

// The rows of the JSON array bound as ?2, each an array of the users table's values: element `at` as an integer.
std::string element(int at) { return fmt::format("CAST(value ->> {} AS INTEGER)", at); }

constexpr auto kNormal = static_cast<std::int64_t>(UserTypes::NORMAL);

// The uploaded users as rows of the users table, one per user_id: a repeated user keeps its first place and takes
// its last record (a statement may write a row once).
nlohmann::json upload_rows(const std::vector<User>& users) {
  // Created as an array, because a default json value would dump as null when no user was
  // uploaded. With "[]" the upsert inserts nothing and the NOT IN of the deletion holds for every
  // user_id.
  nlohmann::json rows = nlohmann::json::array();
  std::unordered_map<std::int64_t, std::size_t> place;
  for (const auto& u : users) {
    // The order is a contract with replace_with_upload, which reads the phone at position 1 and
    // the integers through element(0), element(2), element(3) and element(4).
    nlohmann::json row = {u.user_id, u.phone, u.daily_attempts, u.left_attempts, u.whitelist};
    // rows.size() is taken before the push, so it is the index the new row will get. User ids 7,
    // 9, 7 give places 0 and 1, and the third record overwrites rows[0], leaving two rows.
    const auto [at, first] = place.try_emplace(u.user_id, rows.size());
    if (first) rows.push_back(std::move(row));
    else rows[at->second] = std::move(row);
  }
  return rows;
}

}  // namespace

// Every row of the device with this phone loses one attempt: 3 becomes 2, and 0 stays 0. Status
// and action are untouched, so the decrement alone does not queue the row for a push.
void use_attempt(Database& db, const std::string& imei, const std::string& phone) {
  on_device(db, imei,
            {"UPDATE device_users SET left_attempts = CASE WHEN left_attempts > 0 THEN left_attempts - 1 ELSE 0 END"
             " WHERE " + device_phone(db),
             {imei, phone}});
}

// The SENT condition leaves a row alone that is NEW again when the confirmation arrives, so it
// stays queued.
void confirm_update(Database& db, const std::string& imei, const std::string& phone) {
  on_device(db, imei,
            {"UPDATE device_users SET status = ?3, action = ?4 WHERE " + device_phone(db) + " AND status = ?5",
             {imei, phone, kDone, kOk, kSent}});
}

// The lowest row_id decides, whatever its status. If its action is neither kWait nor kDelete, or
// its deletion is not SENT, nothing changes.
void confirm_delete(Database& db, const std::string& imei, const std::string& phone) {
  const auto first = db.fetchone(
      "SELECT row_id, action, status FROM device_users WHERE " + device_phone(db) + " ORDER BY row_id LIMIT 1",
      {imei, phone});
  if (!first) return;
  // The action stays kWait, by which replace_with_upload still recognises the row as unsettled
  // although it is DONE.
  if (as_int((*first)[1]) == kWait) {
    on_device(db, imei, {"UPDATE device_users SET status = ?3 WHERE " + device_phone(db) + " AND status = ?4",
                         {imei, phone, kDone, kSent}});
  } else if (as_int((*first)[1]) == kDelete && as_int((*first)[2]) == kSent) {
    // Deletes by row_id, so other rows holding the same phone survive.
    delete_row(db, imei, as_int((*first)[0]));
  }
}

// There is no condition on status, so rows still waiting to be pushed go too.
void delete_all(Database& db, const std::string& imei) {
  on_device(db, imei, {"DELETE FROM device_users WHERE imei = ?1", {imei}});
}

void delete_phone(Database& db, const std::string& imei, const std::string& phone) {
  on_device(db, imei, {"DELETE FROM device_users WHERE " + device_phone(db), {imei, phone}});
}


// A first read keeps the rows still to be sent (?3 false): changes queued before the service knew the list.
void replace_with_upload(Database& db, const std::string& imei, const std::vector<User>& users,
                         const std::string& read_at) {
  const nlohmann::json rows = upload_rows(users);
  // Asked before the statements run, since the last of them marks the list read. Both the upsert
  // and the deletion use this one answer.
  const std::int64_t replace_pending = list_read(db, imei) ? 1 : 0;
  // At a first read ?3 is 0, so a NEW row or a DONE row with kWait fails the test and is kept,
  // while a DONE row with kOk passes. Later ?3 is 1 and every row passes.
  const std::string settled =
      fmt::format("(?3 OR (device_users.status = {} AND device_users.action <> {}))", kDone, kWait);
  // A conflicting row that fails `settled` is skipped without an error and keeps its own values.
  // "WHERE true" keeps SQLite from reading ON CONFLICT as a join's ON after the SELECT. The
  // doubled braces leave {json_rows} in the text for engine_sql.
  on_device_all(db, imei,
                {{engine_sql(db, fmt::format(
                      "INSERT INTO device_users (imei, user_id, phone, daily_attempts, left_attempts, whitelist)"
                      " SELECT ?1, {}, value ->> 1, {}, {}, {} FROM {{json_rows}}(?2)"
                      " WHERE true ON CONFLICT (imei, user_id) DO UPDATE SET phone = excluded.phone,"
                      " daily_attempts = excluded.daily_attempts, left_attempts = excluded.left_attempts,"
                      " whitelist = excluded.whitelist, action = ?4, status = ?5 WHERE {}",
                      element(0), element(2), element(3), element(4), settled)),
                  {imei, rows.dump(), replace_pending, kOk, kDone}},
                 {engine_sql(db, fmt::format("DELETE FROM device_users WHERE imei = ?1 AND user_id NOT IN"
                                             " (SELECT {} FROM {{json_rows}}(?2)) AND {}",
                                             element(0), settled)),
                  {imei, rows.dump(), replace_pending}},
                 list_read_at(imei, read_at)});
}

// Unlike the upload, the conflict branch sets no condition: a row still NEW or SENT at this
// user_id is overwritten and becomes DONE, so its waiting change is no longer queued.
void store_reported(Database& db, const std::string& imei, const User& user, const std::string& note) {
  on_device(db, imei,
            {"INSERT INTO device_users (imei, user_id, phone, daily_attempts, left_attempts, whitelist, note_1)"
             " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7) ON CONFLICT (imei, user_id) DO UPDATE SET phone = excluded.phone,"
             " daily_attempts = excluded.daily_attempts, left_attempts = excluded.left_attempts,"
             " whitelist = excluded.whitelist, user_type = ?8, note_1 = excluded.note_1, note_2 = '',"
             " action = ?9, status = ?10",
             {imei, user.user_id, user.phone, user.daily_attempts, user.left_attempts, user.whitelist, note, kNormal,
              kOk, kDone}});
}

// The subquery picks the single row, as DELETE has no portable LIMIT. When no deletion is SENT it
// yields NULL, which equals no row_id, and nothing is deleted.
void drop_first_sent_deletion(Database& db, const std::string& imei) {
  on_device(db, imei,
            {"DELETE FROM device_users WHERE imei = ?1 AND row_id = (SELECT row_id FROM device_users"
             " WHERE imei = ?1 AND action = ?2 AND status = ?3 ORDER BY row_id LIMIT 1)",
             {imei, kDelete, kSent}});
}

// Takes any action, not just deletions.
std::optional<std::pair<std::int64_t, std::int64_t>> first_sent(Database& db, const std::string& imei) {
  const auto first = db.fetchone(
      "SELECT row_id, user_id FROM device_users WHERE imei = ?1 AND status = ?2 ORDER BY row_id LIMIT 1",
      {imei, kSent});
  if (!first) return std::nullopt;
  return std::pair{as_int((*first)[0]), as_int((*first)[1])};
}

// NEW puts the row back among those next_new_rows selects, with its action unchanged. The upserts
// rely on (imei, user_id) being unique, so the slot must not be held by another of the device's
// rows.
void move_to_slot(Database& db, const std::string& imei, std::int64_t row_id, std::int64_t slot) {
  on_device(db, imei, {"UPDATE device_users SET user_id = ?2, status = ?3 WHERE imei = ?1 AND row_id = ?4",
                       {imei, slot, kNew, row_id}});
}

// With the IMEI in the condition, a row_id belonging to another device matches nothing.
void delete_row(Database& db, const std::string& imei, std::int64_t row_id) {
  on_device(db, imei, {"DELETE FROM device_users WHERE imei = ?1 AND row_id = ?2", {imei, row_id}});
}

}  // namespace kestrin::users
