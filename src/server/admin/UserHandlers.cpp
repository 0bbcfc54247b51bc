// User rows of a device. Every statement names the table users_<IMEI> of a valid IMEI; all values are bound.
#include "server/admin/UserHandlers.hpp"

#include <optional>

#include "common/Common.hpp"
#include "common/JsonInteger.hpp"
#include "common/User.hpp"
#include "server/db/Schema.hpp"
#include "server/admin/HandlerSupport.hpp"
#include "server/users/UserStatements.hpp"

namespace kestrin::admin {
namespace {

// The ten columns an edit or update sets, then their values.
constexpr const char* kEditableColumns =
    "user_type = ?, daily_attempts = ?, left_attempts = ?, whitelist = ?, note_1 = ?, note_2 = ?, "
    "temp_access_from = ?, temp_access_to = ?, working_days = ?, working_hours = ?";

DbParams editable_params(const UserRecord& r) {
  return {r.user_type,        r.daily_attempts, r.left_attempts, r.whitelist,    r.note_1,
          r.note_2,           r.temp_access_from, r.temp_access_to, r.working_days, r.working_hours};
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
    const DbStatement insert = user_insert(imei, *record, record->action, record->status);
    db.execute(insert.sql +
                   " ON CONFLICT(user_id) DO UPDATE SET phone = excluded.phone, user_type = excluded.user_type,"
                   " daily_attempts = excluded.daily_attempts, left_attempts = excluded.left_attempts,"
                   " whitelist = excluded.whitelist, note_1 = excluded.note_1, note_2 = excluded.note_2,"
                   " temp_access_from = excluded.temp_access_from, temp_access_to = excluded.temp_access_to,"
                   " working_days = excluded.working_days, working_hours = excluded.working_hours,"
                   " action = excluded.action, status = excluded.status",
               insert.params);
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
  db.execute_transaction(user_delete(imei, "user_id", json_int64(data["user_id"])));
  return users_response(imei, db);
}

nlohmann::json handle_users_import(const std::string& imei, const nlohmann::json& data, SQLiteConnClass& db) {
  const nlohmann::json& users = data.at("users");
  if (!users.is_array()) throw std::invalid_argument("'users' is not a list");
  std::vector<DbStatement> statements{{"DELETE FROM " + users_table(imei), {}}};
  for (std::size_t i = 0; i < users.size() && i < kMaxDeviceUsers; ++i) {
    statements.push_back(user_insert(imei, UserRecord::from_json(users[i]), kUpdate, kNew));
  }
  db.execute_transaction(statements);
  return users_response(imei, db);
}

}  // namespace kestrin::admin
