// The admin-channel requests the console sends and the response keys it reads: every path and key the main
// window and the views share, written once.
#pragma once
#include <string>

#include <QString>

#include "console/Mapping.hpp"

namespace kestrin::console::requests {

// A request to `path` with no other values.
Mapping to(const std::string& path);

// The device list; its answer holds keys::deviceList.
Mapping devices();
// One device's users; the answer holds keys::users(imei).
Mapping deviceUsers(const QString& imei);
// One device's event log; the answer holds keys::events(imei).
Mapping deviceEvents(const QString& imei);
// An action on one device, "devices/{IMEI}/{action}" (create, rename, delete, add_user, send_command, ...).
Mapping deviceAction(const QString& imei, const std::string& action);
// The service's settings: read when sent alone, changed when sent with values.
Mapping config();
Mapping changePassword();

}  // namespace kestrin::console::requests

namespace kestrin::console::keys {

// Lines for the status area; an information line also opens a box.
inline constexpr const char* statusMessage = "status_msg";
inline constexpr const char* infoMessage = "info_msg";
inline constexpr const char* message = "message";
// The rows of the devices view, and the service's settings.
inline constexpr const char* deviceList = "deviceList";
inline constexpr const char* config = "config";
// The rows of one device's users view and events view.
std::string users(const QString& imei);
std::string events(const QString& imei);

}  // namespace kestrin::console::keys
