// Device registration is one row of the devices table, with its user list marked unread; deletion takes the
// device's users, its mark and its stored commands with it.
#include "server/admin/DeviceHandlers.hpp"

#include <variant>

#include "server/device/Messenger.hpp"
#include "server/device/CommandStore.hpp"
#include "server/admin/HandlerSupport.hpp"
#include "server/alerts/AlertMonitor.hpp"
#include "server/users/UserLists.hpp"
#include "server/users/UserStatements.hpp"
#include "server/users/UsersTable.hpp"

namespace kestrin::admin {

nlohmann::json handle_devices(Database& db) {
  return {{"deviceList", rows_to_json(db.fetchall("SELECT * FROM devices ORDER BY row_id"))}};
}

std::vector<DbStatement> registration(const std::string& imei, const std::string& name) {
  return {{"INSERT INTO devices (IMEI, name) VALUES (?, ?)", {imei, name}}, users::list_unread(imei)};
}

nlohmann::json handle_device_create(const std::string& imei, const nlohmann::json& data, Database& db) {
  if (db.fetchone("SELECT 1 FROM devices WHERE IMEI = ?", {imei})) {
    return {{"info_msg", "Вказаний IMEI вже існує"}};
  }
  const std::string name = data.contains("name") ? data["name"].get<std::string>() : std::string();
  db.execute_transaction(registration(imei, name));
  return handle_devices(db);
}

nlohmann::json handle_device_rename(const std::string& imei, const nlohmann::json& data, Database& db) {
  if (!data.contains("new_name")) {
    SPDLOG_LOGGER_WARN(log(), "no 'new_name' in data_in");
    return nlohmann::json::object();
  }
  db.execute("UPDATE devices SET name = ? WHERE IMEI = ?", {data["new_name"].get<std::string>(), imei});
  return handle_devices(db);
}

// The device's users and commands go with it, the commands from the table and then from its queue; its open
// alerts are cleared.
nlohmann::json handle_device_delete(const std::string& imei, const nlohmann::json&, Database& db,
                                    ServiceState& service) {
  std::vector<DbStatement> statements = delete_device_commands(imei);
  statements.push_back({"DELETE FROM devices WHERE IMEI = ?", {imei}});
  statements.push_back(users::forget_device(imei));
  statements.push_back(users::forget_list(imei));
  db.execute_transaction(statements);
  users::note_changed(imei);
  service.messenger.remove_if(imei, [](const QueueRecord& record) { return std::holds_alternative<Command>(record); });
  service.alerts.device_deleted(imei);
  return handle_devices(db);
}

}  // namespace kestrin::admin
