// The console's request paths and response keys.
#include "console/Requests.hpp"

namespace kestrin::console {

namespace requests {

Mapping to(const std::string& path) { return {{"path", path}}; }

Mapping devices() { return to("devices"); }

Mapping deviceUsers(const QString& imei) { return to("devices/" + utf8(imei)); }

Mapping deviceEvents(const QString& imei) { return deviceAction(imei, "events"); }

Mapping deviceAction(const QString& imei, const std::string& action) {
  return to("devices/" + utf8(imei) + "/" + action);
}

Mapping config() { return to("config"); }

Mapping changePassword() { return to("change_password"); }

}  // namespace requests

namespace keys {

std::string users(const QString& imei) { return "users_" + utf8(imei); }

std::string events(const QString& imei) { return "events_" + utf8(imei); }

}  // namespace keys

}  // namespace kestrin::console
