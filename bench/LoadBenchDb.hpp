// The load benchmark's database: the service's own schema with a fleet of numbered devices registered at once.
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "common/Locations.hpp"
#include "common/Time.hpp"
#include "server/db/SQLiteConn.hpp"
#include "server/db/Schema.hpp"

namespace kestrin::bench {

// The IMEI of device `index` of a fleet numbered from `base` (15 digits).
inline std::string fleet_imei(std::uint64_t base, std::uint64_t index) {
  std::string imei = std::to_string(base + index);
  return std::string(15 - imei.size(), '0') + imei;
}

enum class UsersTables { created, left_out };

// Registers `count` new devices from `base` in one transaction, as devices/{IMEI}/create would one by one, then
// gives each device the status update of a first LifePulse, one commit each, as in a fleet that has reported
// before: a row's first update grows it (update_time was NULL) and splits pages, which later updates do not.
// Creating a table costs time in proportion to the tables already there (SQLite looks the new one up in its
// schema table), so a fleet of 10,000 takes minutes; benchmarks of the devices table alone leave them out.
inline void register_fleet(SQLiteConnClass& db, std::uint64_t base, std::uint64_t count,
                           UsersTables tables = UsersTables::created) {
  std::vector<DbStatement> statements;
  for (std::uint64_t i = 0; i < count; ++i) {
    const std::string imei = fleet_imei(base, i);
    statements.push_back({"INSERT INTO devices (IMEI, name) VALUES (?, 'bench')", {imei}});
    if (tables == UsersTables::left_out) continue;
    for (auto& sql : get_new_device_sql(imei)) statements.push_back({sql, {}});
  }
  db.execute_transaction(statements);
  const auto first_row = as_int(db.fetchone("SELECT min(row_id) FROM devices WHERE name = 'bench'")->front());
  for (std::uint64_t i = 0; i < count; ++i)
    db.execute("UPDATE devices SET connection = 0, voltage = '12.5', update_time = ? WHERE row_id = ?",
               {local_datetime_text(), first_row + static_cast<std::int64_t>(i)});
}

}  // namespace kestrin::bench
