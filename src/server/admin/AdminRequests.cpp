// Routing of admin requests by path: the rights table's check, the IMEI rule, the record of changes (done only when
// they changed something), refusals and failures, the answer to a request that cannot be served, and the waiting
// operator messages.
#include "server/admin/AdminRequests.hpp"

#include <algorithm>
#include <functional>
#include <optional>
#include <stdexcept>
#include <map>

#include "common/Locations.hpp"
#include "common/ipc/ClientId.hpp"
#include "common/rights/PathRights.hpp"
#include "server/device/CommandStore.hpp"
#include "server/admin/AlertHandlers.hpp"
#include "server/admin/Audit.hpp"
#include "server/admin/BadRequests.hpp"
#include "server/admin/ChangeHandlers.hpp"
#include "server/admin/ClientSessions.hpp"
#include "server/admin/CommandHandlers.hpp"
#include "server/admin/DeviceHandlers.hpp"
#include "server/admin/DeviceImport.hpp"
#include "server/admin/EventHandlers.hpp"
#include "server/admin/HolidayHandlers.hpp"
#include "server/admin/HandlerSupport.hpp"
#include "server/admin/LinkHandlers.hpp"
#include "server/admin/OperatorHandlers.hpp"
#include "server/admin/PeopleHandlers.hpp"
#include "server/admin/SettingsHandlers.hpp"
#include "server/admin/UserHandlers.hpp"

namespace kestrin {
namespace admin {
namespace {

using json = nlohmann::json;
using DeviceAction = json (*)(const std::string& imei, const json& data, Database& db);
using OperatorAction = json (*)(const std::string& name, const json& data, Database& db);

constexpr const char* kNotAllowed = "Недостатньо прав для цієї дії";

std::string lower(std::string_view text) {
  std::string folded(text);
  std::transform(folded.begin(), folded.end(), folded.begin(),
                 [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); });
  return folded;
}

const std::map<std::string, DeviceAction>& device_actions() {
  static const std::map<std::string, DeviceAction> actions{
      {"create", handle_device_create},     {"rename", handle_device_rename},
      {"free_slot", handle_user_slot},
      {"add_user", handle_user_create},
      {"edit_user", handle_user_edit},      {"update_user", handle_user_update},
      {"delete_user", handle_user_delete},  {"import_users", handle_users_import},
      {"events", handle_events},            {"delete_events", handle_events_delete},
      {"commands", handle_commands},
  };
  return actions;
}

const std::map<std::string, OperatorAction>& operator_actions() {
  static const std::map<std::string, OperatorAction> actions{
      {"create", handle_operator_create},   {"role", handle_operator_role},
      {"disable", handle_operator_disable}, {"enable", handle_operator_enable},
      {"password", handle_operator_password}, {"delete", handle_operator_delete},
  };
  return actions;
}

// devices/{IMEI}/commands/{row_id}/cancel
bool is_command_cancel(const std::vector<std::string>& pieces) {
  return pieces.size() == 5 && lower(pieces[2]) == "commands" && lower(pieces[4]) == "cancel";
}

// What one request has beside its path and data.
struct Asker {
  const Account& account;
  const std::string& client;
  ServiceState& service;
};

// The action a device's path names, on that device; empty for none. Deleting a device changes the service's state
// as well.
std::function<json()> device_action(const std::string& name, const std::string& imei, const json& data,
                                    Database& db, ServiceState& service) {
  if (name == "delete") return [&] { return handle_device_delete(imei, data, db, service); };
  const auto action = device_actions().find(name);
  if (action == device_actions().end()) return nullptr;
  return [&, act = action->second] { return act(imei, data, db); };
}

// The journal learns of a device row that an action added, renamed or removed.
json journalled(const std::string& action, const std::string& imei, Database& db, ChangeJournal& journal,
                const std::function<json()>& act) {
  const std::optional<std::int64_t> before = device_row_id(db, imei);
  json response = act();
  const std::optional<std::int64_t> after = device_row_id(db, imei);
  if (before && !after) journal.device_removed(*before, imei);
  if (after && (action == "create" || action == "rename")) journal.device_changed(*after);
  return response;
}

// devices, devices/import, devices/links, devices/{IMEI}, devices/{IMEI}/{action}, a command's cancel; an IMEI that
// is not 15 digits touches nothing.
json route_devices(const std::vector<std::string>& pieces, const json& data, Database& db, const Asker& asker) {
  if (pieces.size() == 1) return handle_devices(db);
  if (pieces.size() == 2 && lower(pieces[1]) == "import") {
    json response = handle_devices_import(data, db);
    asker.service.journal.everything_changed();
    return response;
  }
  if (pieces.size() == 2 && lower(pieces[1]) == "links") return handle_device_links(data, db);
  if (!is_valid_imei(pieces[1])) return json::object();
  if (is_command_cancel(pieces)) return handle_command_cancel(pieces[1], pieces[3], db, asker.service);
  if (pieces.size() > 3) return json::object();
  if (pieces.size() == 2) return handle_users(pieces[1], data, db);
  const std::string name = lower(pieces[2]);
  if (name == "send_command") return handle_command(pieces[1], data, db, asker.client, asker.service);
  const auto action = device_action(name, pieces[1], data, db, asker.service);
  if (!action) return json::object();
  return journalled(name, pieces[1], db, asker.service.journal, action);
}

// people/{phone}, people/add, people/{phone}/delete, people/{phone}/replace.
json route_people(const std::vector<std::string>& pieces, const json& data, Database& db) {
  if (pieces.size() == 2 && pieces[1] == "add") return handle_people_add(data, db);
  if (pieces.size() == 2) return handle_people_find(pieces[1], data, db);
  if (pieces.size() == 3 && pieces[2] == "delete") return handle_people_delete(pieces[1], data, db);
  if (pieces.size() == 3 && pieces[2] == "replace") return handle_people_replace(pieces[1], data, db);
  return json::object();
}

// operators, operators/{name}/{action}.
json route_operators(const std::vector<std::string>& pieces, const json& data, Database& db) {
  if (pieces.size() == 1) return handle_operators(db);
  if (pieces.size() != 3) return json::object();
  const auto action = operator_actions().find(pieces[2]);
  return action == operator_actions().end() ? json::object() : action->second(pieces[1], data, db);
}

// holidays, holidays/set.
json route_holidays(const std::vector<std::string>& pieces, const json& data, Database& db) {
  if (pieces.size() == 1) return handle_holidays(db);
  if (pieces.size() == 2 && pieces[1] == "set") return handle_holidays_set(data, db);
  return json::object();
}

// alerts, alerts/settings, alerts/{id}/ack; the journal learns of a threshold stored or an alert acknowledged.
json route_alerts(const std::vector<std::string>& pieces, const json& data, Database& db, const Asker& asker) {
  if (pieces.size() == 1) return handle_alerts(data, db);
  json response = json::object();
  if (pieces.size() == 2 && pieces[1] == "settings") {
    response = handle_alert_settings(data, asker.service.alerts, asker.service.alert_command);
    if (!data.empty() && !response.contains("info_msg")) asker.service.journal.alert_settings_changed();
  }
  if (pieces.size() == 3 && pieces[2] == "ack") {
    response = handle_alert_ack(pieces[1], db, asker.account, asker.service.alerts);
    if (!response.contains("info_msg")) asker.service.journal.alerts_changed();
  }
  return response;
}

// What a served request did: its answer, and whether it changed anything. An empty answer changed nothing (a bad
// IMEI, a missing key), except the settings' change, which answers nothing when it stored them.
// A request whose handler failed carries the record's outcome for it.
struct Served {
  json answer;
  bool changed;
  std::optional<std::string> failure;
};

Served answered(json answer) {
  const bool changed = !answer.empty();
  return {std::move(answer), changed, std::nullopt};
}

Served route_config(const json& data) {
  if (data.empty()) return answered(handle_config());
  return {json::object(), handle_config_edit(data), std::nullopt};
}

Served route(const std::vector<std::string>& pieces, const json& data, Database& db, const Asker& asker) {
  const Account& account = asker.account;
  if (pieces.empty()) return answered(json::object());
  if (lower(pieces[0]) == "devices") return answered(route_devices(pieces, data, db, asker));
  if (pieces[0] == "changes" && pieces.size() == 1) return answered(handle_changes(data, db, asker.service));
  if (pieces[0] == "people") return answered(route_people(pieces, data, db));
  if (pieces[0] == "holidays") return answered(route_holidays(pieces, data, db));
  if (pieces[0] == "config") return route_config(data);
  if (pieces[0] == "change_password") {
    if (data.contains("password") && data.contains("new_password")) {
      return answered(handle_password_change(data, db, account));
    }
    SPDLOG_LOGGER_WARN(log(), "key missing");
  }
  if (pieces[0] == "whoami") return answered(handle_whoami(account));
  if (pieces[0] == "operators") return answered(route_operators(pieces, data, db));
  if (pieces[0] == "audit") return answered(handle_audit(data, db));
  if (pieces[0] == "alerts") return answered(route_alerts(pieces, data, db, asker));
  return answered(json::object());
}

// A client with an id gets every message waiting for it, as `messages`. Without an id, at most one waiting
// operator message rides on each response, replacing a same-named key.
void piggy_back(json& response, const std::string& client, ClientSessions& sessions) {
  if (client.empty()) {
    if (const auto message = sessions.next_shared_message()) response[message->msg_type] = message->message;
    return;
  }
  json messages = json::array();
  for (const DeviceMessage& message : sessions.take_messages(client)) {
    messages.push_back({{"type", message.msg_type == "info_msg" ? "info" : "status"}, {"text", message.message}});
  }
  if (!messages.empty()) response["messages"] = std::move(messages);
}

// The request served by its route; any failure answers it as a bad request (a statement it made the database
// refuse included).
Served served(const std::vector<std::string>& pieces, const json& data, Database& db, const Asker& asker) {
  try {
    return route(pieces, data, db, asker);
  } catch (const std::exception& error) {
    return {bad_request(error), false, std::string(kOutcomeFailed) + ": " + error.what()};
  }
}

}  // namespace

std::string client_of(const nlohmann::json& request) {
  const auto client = request.find("client");
  if (client == request.end() || !client->is_string()) return {};
  std::string id = client->get<std::string>();
  return id.size() <= ipc::kMaxClientIdLength ? id : std::string();
}

}  // namespace admin

nlohmann::json handler(const nlohmann::json& request, Database& db, const admin::Account& account,
                       ServiceState& service) {
  if (!request.contains("path")) {
    SPDLOG_LOGGER_WARN(admin::log(), "'path' key is missing");
    return nlohmann::json::object();
  }
  const std::string client = admin::client_of(request);
  service.sessions.seen(client);
  if (!request["path"].is_string()) {
    admin::record_audit(db, {account.name, "", {}, std::string(admin::kOutcomeFailed) + ": 'path' is not a text"});
    return admin::bad_request(std::invalid_argument("'path' must be a text"));
  }
  nlohmann::json data = request;
  data.erase("path");
  data.erase("client");
  const std::string path = request["path"].get<std::string>();
  const std::vector<std::string> pieces = admin::path_pieces(path);
  const admin::PathRule& rule = admin::rule_for(pieces);
  const bool with_data = !data.empty();
  if (!admin::role_allows(account.role, admin::needed_right(rule, with_data))) {
    admin::record_audit(db, admin::request_entry(account.name, path, data, {}, admin::kOutcomeRefused));
    return {{"info_msg", admin::kNotAllowed}};
  }
  admin::Served served = admin::served(pieces, data, db, {account, client, service});
  if (served.failure || admin::records(rule, with_data)) {
    const std::string outcome = served.failure ? *served.failure : admin::outcome_of(served.answer, served.changed);
    admin::record_audit(db, admin::request_entry(account.name, path, data, served.answer, outcome));
  }
  admin::piggy_back(served.answer, client, service.sessions);
  return std::move(served.answer);
}

}  // namespace kestrin
