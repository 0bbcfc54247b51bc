// The thresholds the alert conditions use, kept in the table alert_settings of our own (one row).
#pragma once
#include <cstdint>
#include <optional>

#include <nlohmann/json.hpp>

#include "server/db/Database.hpp"

namespace kestrin::alerts {

struct AlertSettings {
  std::int64_t offline_minutes = 10;
  double min_balance = 20.00;
  double min_voltage = 11.0;
  std::int64_t voltage_pulses = 3;
  bool operator==(const AlertSettings&) const = default;
};

// Creates the table when the database does not have it yet.
void create_settings_table(Database& db);

// The stored thresholds, the defaults where none are stored.
AlertSettings load_settings(Database& db);
void store_settings(Database& db, const AlertSettings& settings);

// `current` with the thresholds the request carries; nullopt when one of them is not a positive number (the
// minutes and the pulses: a positive whole number).
std::optional<AlertSettings> changed_settings(const AlertSettings& current, const nlohmann::json& data);

// Whether the request carries any of the four thresholds.
bool carries_settings(const nlohmann::json& data);

// The four thresholds as the keys of the alert_settings answer.
nlohmann::json settings_json(const AlertSettings& settings);

}  // namespace kestrin::alerts
