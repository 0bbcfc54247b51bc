// The admin-channel requests the console sends and the response keys it reads: every path and key the main
// window and the views share, written once.
#pragma once
#include <string>

#include <QString>
#include <QStringList>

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
// One device's command history, newest first; the answer holds keys::commands(imei). Cancelling a waiting command
// answers with the same list.
Mapping deviceCommands(const QString& imei);
Mapping cancelCommand(const QString& imei, qint64 rowId);
// The devices whose users hold a phone or RFID number: exactly, or every number that begins with `phone` when
// `prefix` is set; the answer holds keys::people(phone).
Mapping findPeople(const QString& phone, bool prefix);
// An action on every device that holds a phone, "people/{phone}/{action}" (delete, replace).
Mapping peopleAction(const QString& phone, const std::string& action);
// One person added to several devices; the answer holds keys::peopleAdded.
Mapping addPeople();
// The service's settings: read when sent alone, changed when sent with values.
Mapping config();
Mapping changePassword();
// Who this console is logged in as; the answer holds keys::operatorInfo.
Mapping whoami();
// The operator accounts; the answer (and that of every operatorAction) holds keys::operators.
Mapping operators();
// An action on one account, "operators/{name}/{action}" (create, role, disable, enable, password, delete).
Mapping operatorAction(const QString& name, const std::string& action);
// The record of operators' actions, newest first; an empty filter is left out. The answer holds keys::audit.
Mapping audit(const QString& operatorName, const QString& imei);
// The fleet's holidays, read, or replaced by `dates` ("YYYY-MM-DD"); both answers hold keys::holidays.
Mapping holidays();
Mapping setHolidays(const QStringList& dates);
// The alerts, newest first: the open ones, or, with `historyRows` above 0, that many of the newest of the history;
// the answer holds keys::alerts.
Mapping alerts(int historyRows);
// The devices view's poll in one request: the same alerts, and the device list (keys::deviceList) with them.
Mapping devicesAndAlerts(int historyRows);
// Acknowledges the open alert `id` as the logged-in account; the answer holds the open keys::alerts.
Mapping acknowledgeAlert(qint64 id);
// The alert thresholds, read, or changed by the values given (offline_minutes, min_balance, min_voltage,
// voltage_pulses); both answers hold keys::alertSettings.
Mapping alertSettings();
// What changed since the answer that gave `cursor` (null: the full state), held open by the service until something
// changes; see keys::cursor and the change keys.
Mapping changes(const Mapping& cursor);

}  // namespace kestrin::console::requests

namespace kestrin::console::keys {

// Lines for the status area; an information line also opens a box.
inline constexpr const char* statusMessage = "status_msg";
inline constexpr const char* infoMessage = "info_msg";
inline constexpr const char* message = "message";
// The messages that waited for this console, in order: [{"type": "status" or "info", "text": ...}, ...].
inline constexpr const char* messages = "messages";
// An answer of `changes`: the cursor to send back; the full state (with deviceList, alerts and alert_settings);
// or what changed: device rows added or changed, IMEIs removed, and [update_time, row_id, ...] groups of devices
// seen again.
inline constexpr const char* cursor = "cursor";
inline constexpr const char* full = "full";
inline constexpr const char* changedDevices = "devices";
inline constexpr const char* removedDevices = "removed";
inline constexpr const char* seenDevices = "seen";
// The rows of the devices view, and the service's settings.
inline constexpr const char* deviceList = "deviceList";
inline constexpr const char* config = "config";
// The rows of one device's users view and events view.
std::string users(const QString& imei);
std::string events(const QString& imei);
// The slot the service proposes for a new user of one device (a free_slot answer; a refusal comes as info_msg).
std::string freeSlot(const QString& imei);
// The account of a whoami answer ({"name", "role"}), the accounts list, the record and the holidays.
inline constexpr const char* operatorInfo = "operator";
inline constexpr const char* operators = "operators";
inline constexpr const char* audit = "audit";
inline constexpr const char* holidays = "holidays";
// A device's command history and the devices that hold a phone.
std::string commands(const QString& imei);
std::string people(const QString& phone);
// The device-by-device answers of the people actions.
inline constexpr const char* peopleAdded = "people_added";
inline constexpr const char* peopleDeleted = "people_deleted";
inline constexpr const char* peopleReplaced = "people_replaced";
// The rows of an alerts answer and the thresholds of an alert settings answer.
inline constexpr const char* alerts = "alerts";
inline constexpr const char* alertSettings = "alert_settings";

}  // namespace kestrin::console::keys
