// Routing of admin requests by path, the IMEI rule, and the piggy-backed operator message.
#include "server/admin/AdminRequests.hpp"

#include <algorithm>
#include <map>

#include "common/Locations.hpp"
#include "common/Messenger.hpp"
#include "server/admin/DeviceHandlers.hpp"
#include "server/admin/DeviceImport.hpp"
#include "server/admin/EventHandlers.hpp"
#include "server/admin/HandlerSupport.hpp"
#include "server/admin/SettingsHandlers.hpp"
#include "server/admin/UserHandlers.hpp"

namespace kestrin {
namespace admin {
namespace {

using json = nlohmann::json;
using DeviceAction = json (*)(const std::string& imei, const json& data, SQLiteConnClass& db);

std::string lower(std::string_view text) {
  std::string folded(text);
  std::transform(folded.begin(), folded.end(), folded.begin(),
                 [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); });
  return folded;
}

const std::map<std::string, DeviceAction>& device_actions() {
  static const std::map<std::string, DeviceAction> actions{
      {"create", handle_device_create},     {"rename", handle_device_rename},
      {"delete", handle_device_delete},     {"add_user", handle_user_create},
      {"edit_user", handle_user_edit},      {"update_user", handle_user_update},
      {"delete_user", handle_user_delete},  {"import_users", handle_users_import},
      {"events", handle_events},            {"delete_events", handle_events_delete},
      {"send_command", handle_command},
  };
  return actions;
}

// devices, devices/import, devices/{IMEI}, devices/{IMEI}/{action}; an IMEI that is not 15 digits touches
// nothing.
json route_devices(const std::vector<std::string>& pieces, const json& data, SQLiteConnClass& db) {
  if (pieces.size() == 1) return handle_devices(db);
  if (pieces.size() == 2 && lower(pieces[1]) == "import") return handle_devices_import(data, db);
  if (pieces.size() > 3 || !is_valid_imei(pieces[1])) return json::object();
  if (pieces.size() == 2) return handle_users(pieces[1], data, db);
  const auto action = device_actions().find(lower(pieces[2]));
  return action == device_actions().end() ? json::object() : action->second(pieces[1], data, db);
}

json route(const std::vector<std::string>& pieces, const json& data, SQLiteConnClass& db) {
  if (pieces.empty()) return json::object();
  if (lower(pieces[0]) == "devices") return route_devices(pieces, data, db);
  if (pieces[0] == "config") return data.empty() ? handle_config() : handle_config_edit(data);
  if (pieces[0] == "change_password") {
    if (data.contains("password") && data.contains("new_password")) return handle_password_change(data, db);
    SPDLOG_LOGGER_WARN(log(), "key missing");
  }
  return json::object();
}

// At most one waiting operator message rides on each response, replacing a same-named key.
void piggy_back(json& response) {
  if (!messenger.has_message("GUI")) return;
  if (const auto record = messenger.pop_left("GUI")) {
    if (const auto* message = std::get_if<DeviceMessage>(&*record)) response[message->msg_type] = message->message;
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

}  // namespace admin

nlohmann::json handler(const nlohmann::json& request, SQLiteConnClass& db) {
  if (!request.contains("path")) {
    SPDLOG_LOGGER_WARN(admin::log(), "'path' key is missing");
    return nlohmann::json::object();
  }
  nlohmann::json data = request;
  data.erase("path");
  nlohmann::json response = admin::route(admin::path_pieces(request["path"].get<std::string>()), data, db);
  admin::piggy_back(response);
  return response;
}

}  // namespace kestrin
