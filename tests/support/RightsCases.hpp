// The rights table as the tests read it: every kind of admin request, with the roles it serves. The service's
// test sends each through the admin channel; the console's test asks its gates about the same requests.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/rights/Roles.hpp"
#include "support/TestUsers.hpp"

namespace kestrin::testing::rights {

using json = nlohmann::json;

struct Kind {
  const char* name;
  const char* path;  // "{IMEI}" stands for the test's device
  json data;         // null: what only the sender knows (the settings as they are, its own password)
  std::string_view served_by;  // the roles served: A administrator, D dispatcher, V viewer
  const char* answer_key;      // a key the answer carries when served ("" for none; "{IMEI}" replaced)
};

inline const std::vector<Kind>& kinds() {
  static const std::vector<Kind> table{
      {"DeviceList", "devices", json::object(), "ADV", "deviceList"},
      {"FollowChanges", "changes", json::object(), "ADV", "cursor"},
      {"UsersOfADevice", "devices/{IMEI}", json::object(), "ADV", "users_{IMEI}"},
      {"EventLog", "devices/{IMEI}/events", json::object(), "ADV", "events_{IMEI}"},
      {"ProposeSlot", "devices/{IMEI}/free_slot", json::object(), "AD", "free_slot_{IMEI}"},
      {"AddUser", "devices/{IMEI}/add_user", user_request(7, "0507777777"), "AD", "users_{IMEI}"},
      {"EditUser", "devices/{IMEI}/edit_user", user_request(1, "0501111111", 2, 1), "AD", "users_{IMEI}"},
      {"UpdateUser", "devices/{IMEI}/update_user", user_request(1, "0501111111", 2, 1), "AD", "users_{IMEI}"},
      {"DeleteUser", "devices/{IMEI}/delete_user", {{"user_id", 1}}, "AD", "users_{IMEI}"},
      {"ImportUsers", "devices/{IMEI}/import_users", {{"users", {user_request(9, "0509999999")}}}, "AD",
       "users_{IMEI}"},
      {"ClearEventLog", "devices/{IMEI}/delete_events", json::object(), "AD", "events_{IMEI}"},
      {"SendCommand", "devices/{IMEI}/send_command", {{"command", "09"}}, "AD", "status_msg"},
      {"CommandHistory", "devices/{IMEI}/commands", json::object(), "ADV", "commands_{IMEI}"},
      {"CancelCommand", "devices/{IMEI}/commands/1/cancel", json::object(), "AD", "commands_{IMEI}"},
      {"FindPerson", "people/0501111111", json::object(), "ADV", "people_0501111111"},
      {"AddPerson", "people/add", {{"devices", {"{IMEI}"}}, {"phone", "0502222222"}}, "AD", "people_added"},
      {"DeletePerson", "people/0501111111/delete", json::object(), "AD", "people_deleted"},
      {"ReplacePerson", "people/0501111111/replace", {{"phone", "0503333333"}}, "AD", "people_replaced"},
      {"Holidays", "holidays", json::object(), "ADV", "holidays"},
      {"SetHolidays", "holidays/set", {{"dates", {"2027-01-07"}}}, "A", "holidays"},
      {"RegisterDevice", "devices/350000000000099/create", {{"name", "new"}}, "A", "deviceList"},
      {"DeviceLinks", "devices/links", json::object(), "ADV", "links"},
      {"ImportDevices", "devices/import", {{"devices", json::array({json::array({"350000000000098", "bulk"})})}}, "A", "deviceList"},
      {"RenameDevice", "devices/{IMEI}/rename", {{"new_name", "renamed"}}, "A", "deviceList"},
      {"DeleteDevice", "devices/{IMEI}/delete", json::object(), "A", "deviceList"},
      {"ReadSettings", "config", json::object(), "A", "config"},
      {"ChangeSettings", "config", nullptr, "A", ""},  // the data: the settings as they are
      {"ListOperators", "operators", json::object(), "A", "operators"},
      {"AddOperator", "operators/newbie/create", {{"role", "viewer"}, {"password", "long enough"}}, "A", "operators"},
      {"ChangeRole", "operators/petro/role", {{"role", "dispatcher"}}, "A", "operators"},
      {"DisableOperator", "operators/petro/disable", json::object(), "A", "operators"},
      {"EnableOperator", "operators/petro/enable", json::object(), "A", "operators"},
      {"SetOperatorPassword", "operators/petro/password", {{"password", "another one"}}, "A", "operators"},
      {"DeleteOperator", "operators/petro/delete", json::object(), "A", "operators"},
      {"Audit", "audit", json::object(), "A", "audit"},
      {"Whoami", "whoami", json::object(), "ADV", "operator"},
      {"OwnPassword", "change_password", nullptr, "ADV", "message"},  // the data: the sender's own password
      {"Alerts", "alerts", {{"all", true}}, "ADV", "alerts"},
      {"AcknowledgeAlert", "alerts/1/ack", json::object(), "AD", "alerts"},
      {"ReadAlertSettings", "alerts/settings", json::object(), "ADV", "alert_settings"},
      {"ChangeAlertSettings", "alerts/settings", {{"min_balance", 30}}, "A", "alert_settings"},
      {"UnlistedPath", "reports/daily", json::object(), "A", ""},
  };
  return table;
}

inline std::string with_imei(std::string text, const std::string& imei) {
  for (std::size_t at; (at = text.find("{IMEI}")) != std::string::npos;) text.replace(at, 6, imei);
  return text;
}

// The request of a kind for the device IMEI; a kind without data of its own carries FILLED.
inline json request_for(const Kind& kind, const std::string& imei, const json& filled) {
  json request = json::parse(with_imei((kind.data.is_null() ? filled : kind.data).dump(), imei));
  request["path"] = with_imei(kind.path, imei);
  return request;
}

inline bool serves(const Kind& kind, admin::Role role) {
  const char letter = role == admin::Role::administrator ? 'A' : role == admin::Role::dispatcher ? 'D' : 'V';
  return kind.served_by.find(letter) != std::string_view::npos;
}

}  // namespace kestrin::testing::rights
