// User rows of a device. Every statement names the table users_<IMEI> of a valid IMEI; all values are bound.
#include "server/admin/UserHandlers.hpp"

#include <optional>

#include "common/Common.hpp"
#include "common/JsonInteger.hpp"
#include "common/User.hpp"
#include "server/Schema.hpp"
#include "server/admin/HandlerSupport.hpp"

namespace kestrin::admin {
namespace {

constexpr auto kAdd = static_cast<std::int64_t>(Actions::ADD);
constexpr auto kUpdate = static_cast<std::int64_t>(Actions::UPDATE);
constexpr auto kDelete = static_cast<std::int64_t>(Actions::DELETE);
constexpr auto kNew = static_cast<std::int64_t>(Status::NEW);

// The ten columns an edit or update sets, then their values.
constexpr const char* kEditableColumns =
    "user_type = ?, daily_attempts = ?, left_attempts = ?, whitelist = ?, note_1 = ?, note_2 = ?, "
    "temp_access_from = ?, temp_access_to = ?, working_days = ?, working_hours = ?";

DbParams editable_params(const UserRecord& r) {
  return {r.user_type,        r.daily_attempts, r.left_attempts, r.whitelist,    r.note_1,
          r.note_2,           r.temp_access_from, r.temp_access_to, r.working_days, r.working_hours};
}

std::string insert_sql(const std::string& imei) {
  return "INSERT INTO " + users_table(imei) +
         " (user_id, phone, user_type, daily_attempts, left_attempts, whitelist, note_1, note_2, temp_access_from,"
         " temp_access_to, working_days, working_hours, action, status)"
         " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";
}

DbParams insert_params(const UserRecord& r, std::int64_t action, std::int64_t status) {
  DbParams params{r.user_id, r.phone};
  const DbParams editable = editable_params(r);
  params.insert(params.end(), editable.begin(), editable.end());
  params.push_back(action);
  params.push_back(status);
  return params;
}

nlohmann::json users_response(const std::string& imei, SQLiteConnClass& db) {
  return {{"users_" + imei, rows_to_json(db.fetchall("SELECT * FROM " + users_table(imei) + " ORDER BY row_id"))}};
}

// The record the request describes, or nullopt (logged) when one of the fifteen keys is missing.
std::optional<UserRecord> record_from(const nlohmann::json& data) {
  try {
    return UserRecord::from_json(data);
  } catch (const UserRecordKeyError&) {
    log_key_error(data);
    return std::nullopt;
  }
}

}  // namespace

nlohmann::json handle_users(const std::string& imei, const nlohmann::json&, SQLiteConnClass& db) {
  return users_response(imei, db);
}

nlohmann::json handle_user_create(const std::string& imei, const nlohmann::json& data, SQLiteConnClass& db) {
  if (const auto record = record_from(data)) {
    db.execute(insert_sql(imei) +
                   " ON CONFLICT(user_id) DO UPDATE SET phone = excluded.phone, user_type = excluded.user_type,"
                   " daily_attempts = excluded.daily_attempts, left_attempts = excluded.left_attempts,"
                   " whitelist = excluded.whitelist, note_1 = excluded.note_1, note_2 = excluded.note_2,"
                   " temp_access_from = excluded.temp_access_from, temp_access_to = excluded.temp_access_to,"
                   " working_days = excluded.working_days, working_hours = excluded.working_hours,"
                   " action = excluded.action, status = excluded.status",
               insert_params(*record, record->action, record->status));
  }
  return users_response(imei, db);
}

nlohmann::json handle_user_edit(const std::string& imei, const nlohmann::json& data, SQLiteConnClass& db) {
  if (const auto record = record_from(data)) {
    // A user the device has not been sent yet stays an addition.
    DbParams params = editable_params(*record);
    params.insert(params.end(), {kAdd, kNew, record->action, kNew, record->user_id});
    db.execute("UPDATE " + users_table(imei) + " SET " + kEditableColumns +
                   ", action = CASE WHEN action = ? AND status = ? THEN action ELSE ? END, status = ?"
                   " WHERE user_id = ?",
               params);
  }
  return users_response(imei, db);
}

nlohmann::json handle_user_update(const std::string& imei, const nlohmann::json& data, SQLiteConnClass& db) {
  if (const auto record = record_from(data)) {
    DbParams params = editable_params(*record);
    params.push_back(record->user_id);
    db.execute("UPDATE " + users_table(imei) + " SET " + kEditableColumns + " WHERE user_id = ?", params);
  }
  return users_response(imei, db);
}

nlohmann::json handle_user_delete(const std::string& imei, const nlohmann::json& data, SQLiteConnClass& db) {
  if (!data.contains("user_id")) {
    log_key_error(data);
    return users_response(imei, db);
  }
  const auto user_id = json_int64(data["user_id"]);
  const std::string table = users_table(imei);
  // A user the device never received goes at once; any other is marked for deletion on the device.
  db.execute_transaction({
      {"DELETE FROM " + table + " WHERE user_id = ? AND action = ? AND status = ?", {user_id, kAdd, kNew}},
      {"UPDATE " + table + " SET action = ?, status = ? WHERE user_id = ?", {kDelete, kNew, user_id}},
  });
  return users_response(imei, db);
}

nlohmann::json handle_users_import(const std::string& imei, const nlohmann::json& data, SQLiteConnClass& db) {
  const nlohmann::json& users = data.at("users");
  if (!users.is_array()) throw std::invalid_argument("'users' is not a list");
  std::vector<DbStatement> statements{{"DELETE FROM " + users_table(imei), {}}};
  const std::string insert = insert_sql(imei);
  for (std::size_t i = 0; i < users.size() && i < kMaxDeviceUsers; ++i) {
    statements.push_back({insert, insert_params(UserRecord::from_json(users[i]), kUpdate, kNew)});
  }
  db.execute_transaction(statements);
  return users_response(imei, db);
}

}  // namespace kestrin::admin
