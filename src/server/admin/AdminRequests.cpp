// Routing of admin requests by path: the rights table, the IMEI rule, the record of changes and refusals, the
// answer to a request that cannot be served, and the waiting operator messages.
#include "server/admin/AdminRequests.hpp"

#include <algorithm>
#include <functional>
#include <optional>
#include <stdexcept>
#include <map>

#include "common/Locations.hpp"
#include "common/ipc/ClientId.hpp"
#include "server/users/PeopleIndex.hpp"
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
#include "server/admin/HandlerSupport.hpp"
#include "server/admin/OperatorHandlers.hpp"
#include "server/admin/PeopleHandlers.hpp"
#include "server/admin/SettingsHandlers.hpp"
#include "server/admin/UserHandlers.hpp"

namespace kestrin {
namespace admin {
namespace {

using json = nlohmann::json;
using DeviceAction = json (*)(const std::string& imei, const json& data, SQLiteConnClass& db);
using OperatorAction = json (*)(const std::string& name, const json& data, SQLiteConnClass& db);

// Whether a request changes something, and so is recorded. `changes_with_data`: reads without data keys.
enum class Effect { reads, changes, changes_with_data };

struct PathRule {
  std::string_view pattern;  // pieces of the path, "*" standing for any one piece (an IMEI, an account name)
  Right right;
  Effect effect;
  Right change_right = Right::administer;  // `changes_with_data`: what a request with data keys needs
};

// The right every path needs, one row per path; the first row that matches holds, so a fixed piece comes before
// a "*" in the same place. A path that no row matches needs `administer`.
constexpr PathRule kPathRules[] = {
    {"devices", Right::read, Effect::reads},
    {"changes", Right::read, Effect::reads},
    {"devices/import", Right::administer, Effect::changes},
    {"devices/*", Right::read, Effect::reads},
    {"devices/*/create", Right::administer, Effect::changes},
    {"devices/*/rename", Right::administer, Effect::changes},
    {"devices/*/delete", Right::administer, Effect::changes},
    {"devices/*/add_user", Right::operate, Effect::changes},
    {"devices/*/edit_user", Right::operate, Effect::changes},
    {"devices/*/update_user", Right::operate, Effect::changes},
    {"devices/*/delete_user", Right::operate, Effect::changes},
    {"devices/*/import_users", Right::operate, Effect::changes},
    {"devices/*/events", Right::read, Effect::reads},
    {"devices/*/delete_events", Right::operate, Effect::changes},
    {"devices/*/send_command", Right::operate, Effect::changes},
    {"devices/*/commands", Right::read, Effect::reads},
    {"devices/*/commands/*/cancel", Right::operate, Effect::changes},
    {"config", Right::administer, Effect::changes_with_data},
    {"change_password", Right::anyone, Effect::changes},
    {"whoami", Right::anyone, Effect::reads},
    {"operators", Right::administer, Effect::reads},
    {"operators/*/create", Right::administer, Effect::changes},
    {"operators/*/role", Right::administer, Effect::changes},
    {"operators/*/disable", Right::administer, Effect::changes},
    {"operators/*/enable", Right::administer, Effect::changes},
    {"operators/*/password", Right::administer, Effect::changes},
    {"operators/*/delete", Right::administer, Effect::changes},
    {"audit", Right::administer, Effect::reads},
    {"people/add", Right::operate, Effect::changes},
    {"people/*", Right::read, Effect::reads},
    {"people/*/delete", Right::operate, Effect::changes},
    {"people/*/replace", Right::operate, Effect::changes},
    {"holidays", Right::read, Effect::reads},
    {"holidays/set", Right::operate, Effect::changes},
    {"alerts", Right::read, Effect::reads},
    {"alerts/settings", Right::read, Effect::changes_with_data},
    {"alerts/*/ack", Right::operate, Effect::changes},
};

constexpr PathRule kUnlistedPath{"", Right::administer, Effect::reads};

constexpr const char* kNotAllowed = "Недостатньо прав для цієї дії";

std::string lower(std::string_view text) {
  std::string folded(text);
  std::transform(folded.begin(), folded.end(), folded.begin(),
                 [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); });
  return folded;
}

bool matches(std::string_view pattern, const std::vector<std::string>& pieces) {
  const std::vector<std::string> wanted = path_pieces(pattern);
  if (wanted.size() != pieces.size()) return false;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    if (wanted[i] != "*" && wanted[i] != lower(pieces[i])) return false;
  }
  return true;
}

const PathRule& rule_for(const std::vector<std::string>& pieces) {
  for (const PathRule& rule : kPathRules) {
    if (matches(rule.pattern, pieces)) return rule;
  }
  return kUnlistedPath;
}

bool records(const PathRule& rule, const json& data) {
  return rule.effect == Effect::changes || (rule.effect == Effect::changes_with_data && !data.empty());
}

Right needed_right(const PathRule& rule, const json& data) {
  return rule.effect == Effect::changes_with_data && !data.empty() ? rule.change_right : rule.right;
}

const std::map<std::string, DeviceAction>& device_actions() {
  static const std::map<std::string, DeviceAction> actions{
      {"create", handle_device_create},     {"rename", handle_device_rename},
      {"delete", handle_device_delete},     {"add_user", handle_user_create},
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
  ChangeJournal& journal;
};

// The journal learns of a device row that an action added, renamed or removed.
json journalled(const std::string& action, const std::string& imei, SQLiteConnClass& db, ChangeJournal& journal,
                const std::function<json()>& act) {
  const std::optional<std::int64_t> before = device_row_id(db, imei);
  json response = act();
  const std::optional<std::int64_t> after = device_row_id(db, imei);
  if (before && !after) journal.device_removed(*before, imei);
  if (after && (action == "create" || action == "rename")) journal.device_changed(*after);
  return response;
}

// devices, devices/import, devices/{IMEI}, devices/{IMEI}/{action}, a command's cancel; an IMEI that is not 15
// digits touches nothing. The people index learns what an action changed in the device's users table.
json route_devices(const std::vector<std::string>& pieces, const json& data, SQLiteConnClass& db, const Asker& asker) {
  if (pieces.size() == 1) return handle_devices(db);
  if (pieces.size() == 2 && lower(pieces[1]) == "import") {
    json response = handle_devices_import(data, db);
    asker.journal.everything_changed();
    return response;
  }
  if (!is_valid_imei(pieces[1])) return json::object();
  if (is_command_cancel(pieces)) return handle_command_cancel(pieces[1], pieces[3], db);
  if (pieces.size() > 3) return json::object();
  if (pieces.size() == 2) return handle_users(pieces[1], data, db);
  const std::string name = lower(pieces[2]);
  if (name == "send_command") return handle_command(pieces[1], data, db, asker.client);
  const auto action = device_actions().find(name);
  if (action == device_actions().end()) return json::object();
  json response = journalled(name, pieces[1], db, asker.journal, [&] { return action->second(pieces[1], data, db); });
  people_index().refresh(db, pieces[1]);
  return response;
}

// people/{phone}, people/add, people/{phone}/delete, people/{phone}/replace.
json route_people(const std::vector<std::string>& pieces, const json& data, SQLiteConnClass& db) {
  if (pieces.size() == 2 && pieces[1] == "add") return handle_people_add(data, db);
  if (pieces.size() == 2) return handle_people_find(pieces[1], data, db);
  if (pieces.size() == 3 && pieces[2] == "delete") return handle_people_delete(pieces[1], data, db);
  if (pieces.size() == 3 && pieces[2] == "replace") return handle_people_replace(pieces[1], data, db);
  return json::object();
}

// operators, operators/{name}/{action}.
json route_operators(const std::vector<std::string>& pieces, const json& data, SQLiteConnClass& db) {
  if (pieces.size() == 1) return handle_operators(db);
  if (pieces.size() != 3) return json::object();
  const auto action = operator_actions().find(pieces[2]);
  return action == operator_actions().end() ? json::object() : action->second(pieces[1], data, db);
}

// alerts, alerts/settings, alerts/{id}/ack; the journal learns of a threshold stored or an alert acknowledged.
json route_alerts(const std::vector<std::string>& pieces, const json& data, SQLiteConnClass& db, const Asker& asker) {
  if (pieces.size() == 1) return handle_alerts(data, db);
  json response = json::object();
  if (pieces.size() == 2 && pieces[1] == "settings") {
    response = handle_alert_settings(data);
    if (!data.empty() && !response.contains("info_msg")) asker.journal.alert_settings_changed();
  }
  if (pieces.size() == 3 && pieces[2] == "ack") {
    response = handle_alert_ack(pieces[1], db, asker.account);
    if (!response.contains("info_msg")) asker.journal.alerts_changed();
  }
  return response;
}

json route(const std::vector<std::string>& pieces, const json& data, SQLiteConnClass& db, const Asker& asker) {
  const Account& account = asker.account;
  if (pieces.empty()) return json::object();
  if (lower(pieces[0]) == "devices") return route_devices(pieces, data, db, asker);
  if (pieces[0] == "changes" && pieces.size() == 1) return handle_changes(data, db, asker.journal);
  if (pieces[0] == "people") return route_people(pieces, data, db);
  if (pieces[0] == "holidays" && pieces.size() == 1) return handle_holidays(db);
  if (pieces[0] == "holidays" && pieces.size() == 2 && pieces[1] == "set") return handle_holidays_set(data, db);
  if (pieces[0] == "config") return data.empty() ? handle_config() : handle_config_edit(data);
  if (pieces[0] == "change_password") {
    if (data.contains("password") && data.contains("new_password")) return handle_password_change(data, db, account);
    SPDLOG_LOGGER_WARN(log(), "key missing");
  }
  if (pieces[0] == "whoami") return handle_whoami(account);
  if (pieces[0] == "operators") return route_operators(pieces, data, db);
  if (pieces[0] == "audit") return handle_audit(data, db);
  if (pieces[0] == "alerts") return route_alerts(pieces, data, db, asker);
  return json::object();
}

// The device a path names (devices/{IMEI}/...), for the record; empty when it names none.
std::string imei_of(const std::vector<std::string>& pieces) {
  if (pieces.size() < 2 || lower(pieces[0]) != "devices" || !is_valid_imei(pieces[1])) return {};
  return pieces[1];
}

// What the record says of a served change: the operator's message the handler gave, else "done".
std::string outcome_of(const json& response) {
  for (const char* key : {"info_msg", "message"}) {
    if (response.contains(key) && response[key].is_string()) return response[key].get<std::string>();
  }
  return "done";
}

// A client with an id gets every message waiting for it, as `messages`. Without an id, at most one waiting
// operator message rides on each response, replacing a same-named key.
void piggy_back(json& response, const std::string& client) {
  if (client.empty()) {
    if (const auto message = client_sessions().next_shared_message()) response[message->msg_type] = message->message;
    return;
  }
  json messages = json::array();
  for (const DeviceMessage& message : client_sessions().take_messages(client)) {
    messages.push_back({{"type", message.msg_type == "info_msg" ? "info" : "status"}, {"text", message.message}});
  }
  if (!messages.empty()) response["messages"] = std::move(messages);
}

// The request served by its route; any failure answers it as a bad request (a statement it made the database
// refuse included).
json served(const std::vector<std::string>& pieces, const json& data, SQLiteConnClass& db, const Asker& asker,
            AuditEntry& entry) {
  try {
    return route(pieces, data, db, asker);
  } catch (const std::exception& error) {
    entry.outcome = "failed: " + std::string(error.what());
    return bad_request(error);
  }
}

}  // namespace

std::vector<std::string> path_pieces(std::string_view path) {
  path = path.substr(0, path.find_first_of("?#"));
  std::vector<std::string> pieces;
  for (std::size_t start = 0;;) {
    const std::size_t slash = path.find('/', start);
    pieces.emplace_back(path.substr(start, slash - start));
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  if (pieces.front().empty()) pieces.erase(pieces.begin());
  return pieces;
}

std::string client_of(const nlohmann::json& request) {
  const auto client = request.find("client");
  if (client == request.end() || !client->is_string()) return {};
  std::string id = client->get<std::string>();
  return id.size() <= ipc::kMaxClientIdLength ? id : std::string();
}

}  // namespace admin

nlohmann::json handler(const nlohmann::json& request, SQLiteConnClass& db, const admin::Account& account,
                       admin::ChangeJournal& journal) {
  if (!request.contains("path")) {
    SPDLOG_LOGGER_WARN(admin::log(), "'path' key is missing");
    return nlohmann::json::object();
  }
  const std::string client = admin::client_of(request);
  admin::client_sessions().seen(client);
  if (!request["path"].is_string()) {
    admin::record_audit(db, {account.name, "", "", "failed: 'path' is not a text"});
    return admin::bad_request(std::invalid_argument("'path' must be a text"));
  }
  nlohmann::json data = request;
  data.erase("path");
  data.erase("client");
  const std::string path = request["path"].get<std::string>();
  const std::vector<std::string> pieces = admin::path_pieces(path);
  const admin::PathRule& rule = admin::rule_for(pieces);
  admin::AuditEntry entry{account.name, path, admin::imei_of(pieces), "refused"};
  if (!admin::role_allows(account.role, admin::needed_right(rule, data))) {
    admin::record_audit(db, entry);
    return {{"info_msg", admin::kNotAllowed}};
  }
  entry.outcome.clear();
  nlohmann::json response = admin::served(pieces, data, db, {account, client, journal}, entry);
  if (!entry.outcome.empty() || admin::records(rule, data)) {
    if (entry.outcome.empty()) entry.outcome = admin::outcome_of(response);
    admin::record_audit(db, entry);
  }
  admin::piggy_back(response, client);
  return response;
}

}  // namespace kestrin
