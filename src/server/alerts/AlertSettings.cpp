// Alert thresholds: one stored row, and the checked change a request asks for.
#include "server/alerts/AlertSettings.hpp"
#include "server/db/EngineSql.hpp"

#include <array>

namespace kestrin::alerts {
namespace {

// Loads, stores and checks the four alert thresholds. The two key lists drive both
// changed_settings() and carries_settings(), and whole_field() and amount_field() map a key to its
// member. Those two treat any key but the first as the second, so a key added to a list needs its
// own case there. Checking happens only in changed_settings(); store_settings() writes what it is
// given.
constexpr std::array kWholeKeys{"offline_minutes", "voltage_pulses"};
constexpr std::array kAmountKeys{"min_balance", "min_voltage"};

std::int64_t* whole_field(AlertSettings& settings, std::string_view key) {
  return key == "offline_minutes" ? &settings.offline_minutes : &settings.voltage_pulses;
}

double* amount_field(AlertSettings& settings, std::string_view key) {
  return key == "min_balance" ? &settings.min_balance : &settings.min_voltage;
}

// A value that holds no double is read as a whole number, so a stored 20 comes back as 20.0.
double real_of(const DbValue& value) {
  if (const auto* real = std::get_if<double>(&value)) return *real;
  return static_cast<double>(as_int(value));
}

}  // namespace

void create_settings_table(Database& db) {
  // The CHECK admits only row_id 1, the row that store_settings() overwrites and load_settings()
  // reads.
  db.execute(engine_sql(db, "CREATE TABLE IF NOT EXISTS alert_settings ({row_key} CHECK (row_id = 1), "
                             "offline_minutes INTEGER NOT NULL, min_balance {real} NOT NULL, "
                             "min_voltage {real} NOT NULL, voltage_pulses INTEGER NOT NULL)"));
}

AlertSettings load_settings(Database& db) {
  const auto row = db.fetchone(
      "SELECT offline_minutes, min_balance, min_voltage, voltage_pulses FROM alert_settings WHERE row_id = 1");
  if (!row) return AlertSettings{};
  // The values fill the struct by position: SELECT list and member order must agree, and swapping
  // the two amounts would still compile.
  return AlertSettings{as_int((*row)[0]), real_of((*row)[1]), real_of((*row)[2]), as_int((*row)[3])};
}

void store_settings(Database& db, const AlertSettings& settings) {
  db.execute("INSERT INTO alert_settings (row_id, offline_minutes, min_balance, min_voltage, voltage_pulses) "
             "VALUES (1, ?, ?, ?, ?) ON CONFLICT (row_id) DO UPDATE SET offline_minutes = excluded.offline_minutes, "
             "min_balance = excluded.min_balance, min_voltage = excluded.min_voltage, "
             "voltage_pulses = excluded.voltage_pulses",
             {settings.offline_minutes, settings.min_balance, settings.min_voltage, settings.voltage_pulses});
}

// Works on a copy, so one bad value refuses the whole request and no part of it is applied. Keys
// that are absent keep their current value.
std::optional<AlertSettings> changed_settings(const AlertSettings& current, const nlohmann::json& data) {
  AlertSettings next = current;
  for (const char* key : kWholeKeys) {
    if (!data.contains(key)) continue;
    const auto& value = data[key];
    // 10.0 is refused, being a float in JSON. An unsigned number too large for int64 turns
    // negative in the conversion and is refused as well.
    if (!value.is_number_integer() || value.get<std::int64_t>() <= 0) return std::nullopt;
    *whole_field(next, key) = value.get<std::int64_t>();
  }
  for (const char* key : kAmountKeys) {
    if (!data.contains(key)) continue;
    const auto& value = data[key];
    // Written as a negated comparison so that NaN is refused too.
    if (!value.is_number() || !(value.get<double>() > 0)) return std::nullopt;
    *amount_field(next, key) = value.get<double>();
  }
  return next;
}

// Presence alone counts: a key with a null value gives true here and is then refused by
// changed_settings().
bool carries_settings(const nlohmann::json& data) {
  for (const char* key : kWholeKeys) {
    if (data.contains(key)) return true;
  }
  for (const char* key : kAmountKeys) {
    if (data.contains(key)) return true;
  }
  return false;
}

nlohmann::json settings_json(const AlertSettings& settings) {
  return {{"offline_minutes", settings.offline_minutes},
          {"min_balance", settings.min_balance},
          {"min_voltage", settings.min_voltage},
          {"voltage_pulses", settings.voltage_pulses}};
}

}  // namespace kestrin::alerts
