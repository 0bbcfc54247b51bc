// The console's request paths and response keys.
#include "console/Requests.hpp"

namespace kestrin::console {

namespace requests {

// Builds the JSON objects the console sends and the answer keys that carry an IMEI or a phone.
// Each request starts in to() as an object with only its path, and the functions with options add
// values to it. An option that is off is left out, not sent as false or empty. IMEIs, phones and
// account names are joined into the path as given, so each must be a single piece without "/".
Mapping to(const std::string& path) { return {{"path", path}}; }

Mapping devices() { return to("devices"); }

Mapping deviceUsers(const QString& imei) { return to("devices/" + utf8(imei)); }

Mapping deviceEvents(const QString& imei) { return deviceAction(imei, "events"); }

Mapping deviceAction(const QString& imei, const std::string& action) {
  return to("devices/" + utf8(imei) + "/" + action);
}

Mapping deviceCommands(const QString& imei) { return deviceAction(imei, "commands"); }

Mapping cancelCommand(const QString& imei, qint64 rowId) {
  // The action may hold several pieces: IMEI 123 and row 7 give "devices/123/commands/7/cancel".
  return deviceAction(imei, "commands/" + std::to_string(rowId) + "/cancel");
}

Mapping findPeople(const QString& phone, bool prefix) {
  Mapping request = to("people/" + utf8(phone));
  if (prefix) request["prefix"] = true;
  return request;
}

Mapping peopleAction(const QString& phone, const std::string& action) {
  return to("people/" + utf8(phone) + "/" + action);
}

Mapping addPeople() { return to("people/add"); }

Mapping config() { return to("config"); }

Mapping changePassword() { return to("change_password"); }

Mapping whoami() { return to("whoami"); }

Mapping operators() { return to("operators"); }

Mapping operatorAction(const QString& name, const std::string& action) {
  return to("operators/" + utf8(name) + "/" + action);
}

Mapping audit(const QString& operatorName, const QString& imei) {
  Mapping request = to("audit");
  if (!operatorName.isEmpty()) request["operator"] = utf8(operatorName);
  if (!imei.isEmpty()) request["imei"] = utf8(imei);
  return request;
}

Mapping holidays() { return to("holidays"); }

Mapping setHolidays(const QStringList& dates) {
  Mapping request = to("holidays/set");
  // Set before the loop so that an empty list still sends "dates" as []; the loop alone would
  // leave the key out.
  request["dates"] = Mapping::array();
  for (const QString& date : dates) request["dates"].push_back(utf8(date));
  return request;
}

Mapping alerts(int historyRows) {
  Mapping request = to("alerts");
  // 500 adds "all": true and "limit": 500 beside the path, which update() keeps. Zero or a
  // negative count leaves the bare path.
  if (historyRows > 0) request.update({{"all", true}, {"limit", historyRows}});
  return request;
}

Mapping devicesAndAlerts(int historyRows) {
  Mapping request = alerts(historyRows);
  // Added to the object alerts() built, so the row limit follows the same rule in both requests.
  request["devices"] = true;
  return request;
}

Mapping acknowledgeAlert(qint64 id) { return to("alerts/" + std::to_string(id) + "/ack"); }

Mapping alertSettings() { return to("alerts/settings"); }

Mapping changes(const Mapping& cursor) {
  Mapping request = to("changes");
  // The cursor goes back as the JSON value it came as, whatever its type; null means there is none
  // yet.
  if (!cursor.is_null()) request[keys::cursor] = cursor;
  return request;
}

}  // namespace requests

namespace keys {

// With the IMEI in the key, as in "users_123", an answer shows which device it belongs to.
std::string users(const QString& imei) { return "users_" + utf8(imei); }

std::string events(const QString& imei) { return "events_" + utf8(imei); }

std::string freeSlot(const QString& imei) { return "free_slot_" + utf8(imei); }

std::string commands(const QString& imei) { return "commands_" + utf8(imei); }

std::string people(const QString& phone) { return "people_" + utf8(phone); }

}  // namespace keys

}  // namespace kestrin::console
