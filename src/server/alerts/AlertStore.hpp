// The alerts table of our own: every alert raised, open until cleared, bounded to the newest rows.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "server/db/Database.hpp"

namespace kestrin::alerts {

inline constexpr std::int64_t kMaxAlertRows = 100'000;
// The rows of one page of the history: by default, and at most.
inline constexpr std::int64_t kAlertPage = 500;
inline constexpr std::int64_t kMaxAlertPage = 5'000;

// A page of the history: the newest `limit` alerts older than the alert `before` (from the newest when none).
struct AlertPage {
  std::int64_t limit = kAlertPage;
  std::optional<std::int64_t> before;
};

// One alert; the times as local "%Y-%m-%d %H:%M:%S", empty when not set.
struct Alert {
  std::int64_t id = 0;
  std::string imei;
  std::string name;
  std::string kind;  // offline, low_balance, low_voltage, device_error
  std::string text;
  std::string raised_at;
  std::string cleared_at{};  // empty while open; this and the two below may be left out of a new alert
  std::string acknowledged_by{};
  std::string acknowledged_at{};
};

// [id, IMEI, name, kind, text, raised_at, cleared_at, acknowledged_by, acknowledged_at]
nlohmann::json alert_row(const Alert& alert);
// The same values by name, with `event` ("raised" or "cleared"): what the hand-over command reads.
nlohmann::json alert_event(const Alert& alert, const std::string& event);

// Creates the table and its index when the database does not have them yet.
void create_alerts_table(Database& db);

// Stores a new open alert and returns its id; the closed alerts older than the newest `keep` are dropped. Nothing is
// stored, and nullopt returned, when the device has an open alert of that kind already (another gateway raised it).
std::optional<std::int64_t> insert_alert(Database& db, const Alert& alert, std::int64_t keep = kMaxAlertRows);
void clear_alert(Database& db, std::int64_t id, const std::string& when);
// Records who acknowledged an open alert that nobody has acknowledged yet; false when there is none such.
bool acknowledge_alert(Database& db, std::int64_t id, const std::string& who, const std::string& when);

std::optional<Alert> find_alert(Database& db, std::int64_t id);
std::vector<Alert> open_alerts(Database& db);
// The device's open alerts.
std::vector<Alert> open_alerts(Database& db, const std::string& imei);
// {"alerts": [row, ...]}, newest first: the open alerts, or, with a page, that page of every stored one.
nlohmann::json alerts_json(Database& db, const std::optional<AlertPage>& history);

}  // namespace kestrin::alerts
