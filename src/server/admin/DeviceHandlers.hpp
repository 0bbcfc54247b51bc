// Admin requests on devices: the device list, registration, rename and delete.
#pragma once
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "server/db/Database.hpp"
#include "server/host/ServiceState.hpp"

namespace kestrin::admin {

// Every handler with an IMEI is called only with a valid one; each returns its own response keys.
nlohmann::json handle_devices(Database& db);
// The statements that register a new device: its devices row, and its user list marked unread.
std::vector<DbStatement> registration(const std::string& imei, const std::string& name);
nlohmann::json handle_device_create(const std::string& imei, const nlohmann::json& data, Database& db);
nlohmann::json handle_device_rename(const std::string& imei, const nlohmann::json& data, Database& db);
// The device's queued commands and its alerts go with it from the service's state.
nlohmann::json handle_device_delete(const std::string& imei, const nlohmann::json& data, Database& db,
                                    ServiceState& service);

}  // namespace kestrin::admin
