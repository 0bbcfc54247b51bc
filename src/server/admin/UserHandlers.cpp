// User rows of a device: each request is answered with the device's users, the fifteen columns in their order.
#include "server/admin/UserHandlers.hpp"

#include <optional>

#include "common/Common.hpp"
#include "common/JsonInteger.hpp"
#include "common/User.hpp"
#include "server/admin/HandlerSupport.hpp"
#include "server/users/UserLists.hpp"
#include "server/users/UserSlots.hpp"
#include "server/users/UserStatements.hpp"

namespace kestrin::admin {
namespace {

nlohmann::json users_response(const std::string& imei, Database& db) {
  return {{"users_" + imei, rows_to_json(users::list_users(db, imei))}};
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

// Applies `change` to the record the request describes, if it describes one; then the device's users.
template <typename Change>
nlohmann::json change_user(const std::string& imei, const nlohmann::json& data, Database& db, Change change) {
  if (const auto record = record_from(data)) change(db, imei, *record);
  return users_response(imei, db);
}

}  // namespace

nlohmann::json handle_users(const std::string& imei, const nlohmann::json&, Database& db) {
  return users_response(imei, db);
}

nlohmann::json handle_user_slot(const std::string& imei, const nlohmann::json&, Database& db) {
  if (!users::list_read(db, imei)) return {{"info_msg", users::kListUnread}};
  const auto slot = lowest_free_slot(db, imei);
  return {{"free_slot_" + imei, slot ? nlohmann::json(*slot) : nlohmann::json(nullptr)}};
}

nlohmann::json handle_user_create(const std::string& imei, const nlohmann::json& data, Database& db) {
  return change_user(imei, data, db, users::add_user);
}

nlohmann::json handle_user_edit(const std::string& imei, const nlohmann::json& data, Database& db) {
  return change_user(imei, data, db, users::edit_user);
}

nlohmann::json handle_user_update(const std::string& imei, const nlohmann::json& data, Database& db) {
  return change_user(imei, data, db, users::update_user);
}

nlohmann::json handle_user_delete(const std::string& imei, const nlohmann::json& data, Database& db) {
  if (!data.contains("user_id")) {
    log_key_error(data);
    return users_response(imei, db);
  }
  users::delete_users(db, imei, "user_id", json_int64(data["user_id"]));
  return users_response(imei, db);
}

nlohmann::json handle_users_import(const std::string& imei, const nlohmann::json& data, Database& db) {
  const nlohmann::json& list = data.at("users");
  if (!list.is_array()) throw std::invalid_argument("'users' is not a list");
  std::vector<UserRecord> records;
  for (std::size_t i = 0; i < list.size() && i < kMaxDeviceUsers; ++i) records.push_back(UserRecord::from_json(list[i]));
  users::import_users(db, imei, records);
  return users_response(imei, db);
}

}  // namespace kestrin::admin
