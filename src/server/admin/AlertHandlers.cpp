// Alerts over the admin channel: reads from the alerts table, changes through the service's alert monitor. The
// hand-over command is shown, never set, here: it is set only on the gateway machine.
#include "server/admin/AlertHandlers.hpp"

#include <algorithm>

#include "server/admin/DeviceHandlers.hpp"
#include "server/admin/HandlerSupport.hpp"
#include "server/alerts/AlertMonitor.hpp"
#include "server/alerts/AlertCommand.hpp"

namespace kestrin::admin {
namespace {

constexpr const char* kNothingToAcknowledge = "Немає такого відкритого непідтвердженого сповіщення";
constexpr const char* kBadThreshold = "Пороги сповіщень мають бути додатними числами";

// The page of the history a request asks for: `limit` rows (1 to the most a page holds; the default without one),
// older than the alert `before` when given.
alerts::AlertPage page_of(const nlohmann::json& data) {
  alerts::AlertPage page;
  if (const auto limit = data.find("limit"); limit != data.end() && limit->is_number_integer()) {
    page.limit = std::clamp(limit->get<std::int64_t>(), std::int64_t{1}, alerts::kMaxAlertPage);
  }
  if (const auto before = data.find("before"); before != data.end() && before->is_number_integer()) {
    page.before = before->get<std::int64_t>();
  }
  return page;
}

nlohmann::json settings_answer(const alerts::AlertMonitor& monitor, alerts::AlertCommand& command) {
  nlohmann::json settings = alerts::settings_json(monitor.settings());
  settings["command"] = command.current();
  return {{"alert_settings", std::move(settings)}};
}

}  // namespace

nlohmann::json handle_alerts(const nlohmann::json& data, Database& db) {
  const auto flag = [&data](const char* key) {
    const auto value = data.find(key);
    return value != data.end() && value->is_boolean() && value->get<bool>();
  };
  nlohmann::json response = alerts::alerts_json(db, flag("all") ? std::optional(page_of(data)) : std::nullopt);
  if (flag("devices")) response.update(handle_devices(db));
  return response;
}

nlohmann::json handle_alert_ack(const std::string& id, Database& db, const Account& account,
                                alerts::AlertMonitor& monitor) {
  const auto number = parse_id(id);
  const bool done = number && monitor.acknowledge(*number, account.name);
  nlohmann::json response = alerts::alerts_json(db, std::nullopt);
  if (!done) response["info_msg"] = kNothingToAcknowledge;
  return response;
}

nlohmann::json handle_alert_settings(const nlohmann::json& data, alerts::AlertMonitor& monitor,
                                     alerts::AlertCommand& command) {
  if (alerts::carries_settings(data)) {
    const auto changed = alerts::changed_settings(monitor.settings(), data);
    if (!changed) {
      nlohmann::json response = settings_answer(monitor, command);
      response["info_msg"] = kBadThreshold;
      return response;
    }
    monitor.set_settings(*changed);
  }
  return settings_answer(monitor, command);
}

}  // namespace kestrin::admin
