// Alerts over the admin channel: reads from the alerts table, changes through the service's alert monitor. The
// hand-over command is shown, never set, here: it is set only on the gateway machine.
#include "server/admin/AlertHandlers.hpp"

#include <charconv>

#include "server/admin/DeviceHandlers.hpp"
#include "server/alerts/AlertMonitor.hpp"
#include "server/alerts/AlertCommand.hpp"

namespace kestrin::admin {
namespace {

constexpr const char* kNothingToAcknowledge = "Немає такого відкритого непідтвердженого сповіщення";
constexpr const char* kBadThreshold = "Пороги сповіщень мають бути додатними числами";

std::optional<std::int64_t> id_of(const std::string& text) {
  std::int64_t id = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), id);
  if (text.empty() || error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return id;
}

nlohmann::json settings_answer() {
  nlohmann::json settings = alerts::settings_json(alerts::alert_monitor().settings());
  settings["command"] = alerts::alert_command().current();
  return {{"alert_settings", std::move(settings)}};
}

}  // namespace

nlohmann::json handle_alerts(const nlohmann::json& data, SQLiteConnClass& db) {
  const auto flag = [&data](const char* key) {
    const auto value = data.find(key);
    return value != data.end() && value->is_boolean() && value->get<bool>();
  };
  nlohmann::json response = alerts::alerts_json(db, flag("all"));
  if (flag("devices")) response.update(handle_devices(db));
  return response;
}

nlohmann::json handle_alert_ack(const std::string& id, SQLiteConnClass& db, const Account& account) {
  const auto number = id_of(id);
  const bool done = number && alerts::alert_monitor().acknowledge(*number, account.name);
  nlohmann::json response = alerts::alerts_json(db, false);
  if (!done) response["info_msg"] = kNothingToAcknowledge;
  return response;
}

nlohmann::json handle_alert_settings(const nlohmann::json& data) {
  if (alerts::carries_settings(data)) {
    const auto changed = alerts::changed_settings(alerts::alert_monitor().settings(), data);
    if (!changed) {
      nlohmann::json response = settings_answer();
      response["info_msg"] = kBadThreshold;
      return response;
    }
    alerts::alert_monitor().set_settings(*changed);
  }
  return settings_answer();
}

}  // namespace kestrin::admin
