// The admin requests' statements on the device users table. Each names its device (`imei = ?1`) and binds every
// value; writes count on the device's change count (see on_device).
#include "server/users/UserStatements.hpp"

#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "server/users/UsersTable.hpp"

namespace kestrin::users {
namespace {

// The fourteen columns a new user gets, then its action and status.
constexpr const char* kInsert =
    "INSERT INTO device_users (imei, user_id, phone, user_type, daily_attempts, left_attempts, whitelist, note_1,"
    " note_2, temp_access_from, temp_access_to, working_days, working_hours, action, status)"
    " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15)";

// The ten columns an edit or update sets, from parameters ?2 to ?11; the user_id is ?12.
constexpr const char* kEditableColumns =
    "user_type = ?2, daily_attempts = ?3, left_attempts = ?4, whitelist = ?5, note_1 = ?6, note_2 = ?7, "
    "temp_access_from = ?8, temp_access_to = ?9, working_days = ?10, working_hours = ?11";

// The order must follow the placeholders of kEditableColumns, with the IMEI first as ?1 and the
// user_id last as ?12. The phone is not among them, so neither edit_user nor update_user changes
// it.
DbParams editable_params(const std::string& imei, const UserRecord& r) {
  return {imei,     r.user_type,        r.daily_attempts, r.left_attempts, r.whitelist,     r.note_1,
          r.note_2, r.temp_access_from, r.temp_access_to, r.working_days,  r.working_hours, r.user_id};
}

bool is_temporary(std::int64_t user_type) { return user_type == static_cast<std::int64_t>(UserTypes::TEMPORARY); }

// The action and status of a user who is not on the device, by its type.
std::pair<std::int64_t, std::int64_t> state_off_device(std::int64_t user_type) {
  // A temporary user starts as kWait with kDone, which the schedule rules look for by its action;
  // any other starts as kAdd with kNew, the pair delete_users takes for an unsent addition.
  return is_temporary(user_type) ? std::pair{kWait, kDone} : std::pair{kAdd, kNew};
}

// The SQL ends after VALUES, so a caller can append its own ON CONFLICT clause; without one, a
// taken slot makes the statement fail.
DbStatement insert(const std::string& imei, const UserRecord& r, std::int64_t action, std::int64_t status) {
  return {kInsert,
          {imei, r.user_id, r.phone, r.user_type, r.daily_attempts, r.left_attempts, r.whitelist, r.note_1, r.note_2,
           r.temp_access_from, r.temp_access_to, r.working_days, r.working_hours, action, status}};
}

DbStatement insert_new(const std::string& imei, const UserRecord& user) {
  const auto [action, status] = state_off_device(user.user_type);
  return insert(imei, user, action, status);
}

// The action and status after an edit, `type` being the SQL of the user's type after it (see edit_user).
std::string edited_state(const std::string& type) {
  // `type` is pasted in as SQL, not bound. The action and status read here are those stored before
  // the update, even though the same SET assigns both. For example, a kWait user edited to a type
  // that is not temporary becomes kAdd with kNew, while a kOk user becomes kUpdate with kNew
  // whatever its type.
  const std::string off_device = fmt::format("((action = {} AND status = {}) OR action = {})", kAdd, kNew, kWait);
  const std::string temporary = fmt::format("{} = {}", type, static_cast<int>(UserTypes::TEMPORARY));
  return fmt::format(
      "action = CASE WHEN {0} THEN (CASE WHEN {1} THEN {2} ELSE {3} END) ELSE {4} END,"
      " status = CASE WHEN {0} AND {1} THEN {5} ELSE {6} END",
      off_device, temporary, kWait, kAdd, kUpdate, kDone, kNew);
}

// Both sides pass through phone_key, so the stored phone and the bound one are compared in the
// same form.
std::string same_phone(const Database& db, const char* placeholder) {
  return fmt::format("{} = {}", phone_key(db, "phone"), phone_key(db, placeholder));
}

}  // namespace

std::vector<DbRow> list_users(Database& db, const std::string& imei) {
  return db.fetchall(fmt::format("SELECT {} FROM device_users WHERE imei = ?1 ORDER BY row_id", kColumns), {imei});
}

void add_user(Database& db, const std::string& imei, const UserRecord& user) {
  DbStatement statement = insert_new(imei, user);
  // `excluded` is the row the insert proposed. The row_id is not set, so a replaced user keeps its
  // predecessor's place in list_users.
  statement.sql +=
      " ON CONFLICT (imei, user_id) DO UPDATE SET phone = excluded.phone, user_type = excluded.user_type,"
      " daily_attempts = excluded.daily_attempts, left_attempts = excluded.left_attempts,"
      " whitelist = excluded.whitelist, note_1 = excluded.note_1, note_2 = excluded.note_2,"
      " temp_access_from = excluded.temp_access_from, temp_access_to = excluded.temp_access_to,"
      " working_days = excluded.working_days, working_hours = excluded.working_hours,"
      " action = excluded.action, status = excluded.status";
  on_device(db, imei, statement);
}

// The test for a free slot and the insert are one statement, so no other write can take the slot
// between them; a conflict changes no row, which gives false.
bool add_user_to_free_slot(Database& db, const std::string& imei, const UserRecord& user) {
  DbStatement statement = insert_new(imei, user);
  statement.sql += " ON CONFLICT (imei, user_id) DO NOTHING";
  return on_device(db, imei, statement) > 0;
}

// The state is decided by the new type, bound as ?2, not by the stored one. A user_id that no row
// holds changes nothing and is not reported.
void edit_user(Database& db, const std::string& imei, const UserRecord& user) {
  on_device(db, imei,
            {fmt::format("UPDATE device_users SET {}, {} WHERE imei = ?1 AND user_id = ?12", kEditableColumns,
                         edited_state("?2")),
             editable_params(imei, user)});
}

// Writes the same ten columns as edit_user but leaves action and status as they are, so a change
// already waiting to be sent stays so.
void update_user(Database& db, const std::string& imei, const UserRecord& user) {
  on_device(db, imei,
            {fmt::format("UPDATE device_users SET {} WHERE imei = ?1 AND user_id = ?12", kEditableColumns),
             editable_params(imei, user)});
}

// `column` becomes part of the SQL text, so it must be a fixed column name; only `value` is bound.
void delete_users(Database& db, const std::string& imei, const char* column, const DbValue& value) {
  const std::string match = std::string_view(column) == "phone" ? same_phone(db, "?2") : fmt::format("{} = ?2", column);
  // The order matters: were the update first, unsent additions would already be marked kDelete and
  // the DELETE would no longer match them.
  on_device_all(db, imei,
                {{fmt::format("DELETE FROM device_users WHERE imei = ?1 AND {} AND action = ?3 AND status = ?4", match),
                  {imei, value, kAdd, kNew}},
                 {fmt::format("UPDATE device_users SET action = ?3, status = ?4 WHERE imei = ?1 AND {}", match),
                  {imei, value, kDelete, kNew}}});
}

// The old rows go first so that their slots are free for the inserts. Users past kMaxDeviceUsers
// are dropped without notice, an empty list leaves the device with no users, and two users with
// one user_id make the insert fail. Temporary users are not put to wait here.
void import_users(Database& db, const std::string& imei, const std::vector<UserRecord>& users) {
  std::vector<DbStatement> statements{forget_device(imei)};
  for (std::size_t i = 0; i < users.size() && i < kMaxDeviceUsers; ++i)
    statements.push_back(insert(imei, users[i], kUpdate, kNew));
  on_device_all(db, imei, statements);
}

// Users marked for deletion count too, since the action is not looked at.
bool holds_phone(Database& db, const std::string& imei, const std::string& phone) {
  return db.fetchone(fmt::format("SELECT 1 FROM device_users WHERE imei = ?1 AND {}", same_phone(db, "?2")),
                     {imei, phone})
      .has_value();
}

std::int64_t replace_phone(Database& db, const std::string& imei, const std::string& phone,
                           const std::string& new_phone) {
  // No new type is bound here, so the state follows the stored user_type column. Without the test
  // on ?4, edited_state would turn a pending deletion into an update and keep the user.
  return on_device(db, imei, {fmt::format("UPDATE device_users SET phone = ?3, {} WHERE imei = ?1 AND {}"
                                          " AND action <> ?4",
                                          edited_state("user_type"), same_phone(db, "?2")),
                              {imei, phone, new_phone, kDelete}});
}

DbStatement forget_device(const std::string& imei) { return {"DELETE FROM device_users WHERE imei = ?1", {imei}}; }

}  // namespace kestrin::users
