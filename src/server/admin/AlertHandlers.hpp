// Admin requests on alerts: the list, the acknowledgement, the thresholds and the hand-over command.
#pragma once
#include <string>

#include <nlohmann/json.hpp>

#include "server/db/Database.hpp"
#include "server/admin/Accounts.hpp"
#include "server/alerts/AlertCommand.hpp"
#include "server/alerts/AlertMonitor.hpp"

namespace kestrin::admin {

// {"alerts": [[id, IMEI, name, kind, text, raised_at, cleared_at, acknowledged_by, acknowledged_at], ...]},
// newest first: the open alerts, or, when `all` is true, a page of the history: `limit` rows (default 500, at most
// 5,000) older than the alert `before` when given. With `devices` true also the device list (`deviceList` as the
// `devices` request answers it), so that a poll asks for both at once.
nlohmann::json handle_alerts(const nlohmann::json& data, Database& db);
// The open alerts after the account acknowledged alert `id`; an `info_msg` when there was nothing to acknowledge.
nlohmann::json handle_alert_ack(const std::string& id, Database& db, const Account& account,
                                alerts::AlertMonitor& monitor);
// {"alert_settings": {...the four thresholds..., "command": ...}}, after storing the thresholds the request
// carries; an `info_msg` and nothing stored when one of them is not a positive number.
nlohmann::json handle_alert_settings(const nlohmann::json& data, alerts::AlertMonitor& monitor,
                                     alerts::AlertCommand& command);

}  // namespace kestrin::admin
