// Device registration keeps the devices row and the device's users table together in one transaction; deletion
// takes the device's stored commands with them.
#include "server/admin/DeviceHandlers.hpp"

#include <variant>

#include "server/device/Messenger.hpp"
#include "server/device/CommandStore.hpp"
#include "server/db/Schema.hpp"
#include "server/admin/HandlerSupport.hpp"
#include "server/alerts/AlertMonitor.hpp"

namespace kestrin::admin {
namespace {

std::string drop_users_table_sql(const std::string& imei) { return "DROP TABLE IF EXISTS " + users_table(imei); }

}  // namespace

nlohmann::json handle_devices(SQLiteConnClass& db) {
  return {{"deviceList", rows_to_json(db.fetchall("SELECT * FROM devices ORDER BY row_id"))}};
}

std::vector<DbStatement> registration_statements(const std::string& imei, const std::string& name) {
  std::vector<DbStatement> statements{{"INSERT INTO devices (IMEI, name) VALUES (?, ?)", {imei, name}},
                                      {drop_users_table_sql(imei), {}}};
  for (std::string& sql : get_new_device_sql(imei)) statements.push_back({std::move(sql), {}});
  return statements;
}

nlohmann::json handle_device_create(const std::string& imei, const nlohmann::json& data, SQLiteConnClass& db) {
  if (db.fetchone("SELECT 1 FROM devices WHERE IMEI = ?", {imei})) {
    return {{"info_msg", "Вказаний IMEI вже існує"}};
  }
  const std::string name = data.contains("name") ? data["name"].get<std::string>() : std::string();
  db.execute_transaction(registration_statements(imei, name));
  return handle_devices(db);
}

nlohmann::json handle_device_rename(const std::string& imei, const nlohmann::json& data, SQLiteConnClass& db) {
  if (!data.contains("new_name")) {
    SPDLOG_LOGGER_WARN(log(), "no 'new_name' in data_in");
    return nlohmann::json::object();
  }
  db.execute("UPDATE devices SET name = ? WHERE IMEI = ?", {data["new_name"].get<std::string>(), imei});
  return handle_devices(db);
}

// The device's commands go with it, from the table and then from its queue; its open alerts are cleared.
nlohmann::json handle_device_delete(const std::string& imei, const nlohmann::json&, SQLiteConnClass& db) {
  std::vector<DbStatement> statements = delete_device_commands(imei);
  statements.push_back({"DELETE FROM devices WHERE IMEI = ?", {imei}});
  statements.push_back({drop_users_table_sql(imei), {}});
  db.execute_transaction(statements);
  messenger.remove_if(imei, [](const QueueRecord& record) { return std::holds_alternative<Command>(record); });
  alerts::alert_monitor().device_deleted(imei);
  return handle_devices(db);
}

}  // namespace kestrin::admin
