// The load benchmark's database: the service's own schema with a fleet of numbered devices registered at once.
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "common/Locations.hpp"
#include "common/Time.hpp"
#include "server/db/Database.hpp"
#include "server/db/Schema.hpp"

namespace kestrin::bench {

// The IMEI of device `index` of a fleet numbered from `base` (15 digits).
inline std::string fleet_imei(std::uint64_t base, std::uint64_t index) {
  std::string imei = std::to_string(base + index);
  return std::string(15 - imei.size(), '0') + imei;
}

// Registers `count` new devices from `base` in one transaction, as devices/import does, then gives each device
// the status update of a first LifePulse, one commit each, as in a fleet that has reported before: a row's first
// update grows it (update_time was NULL) and splits pages, which later updates do not.
inline void register_fleet(Database& db, std::uint64_t base, std::uint64_t count) {
  std::vector<DbStatement> statements;
  for (std::uint64_t i = 0; i < count; ++i)
    statements.push_back({"INSERT INTO devices (IMEI, name) VALUES (?, 'bench')", {fleet_imei(base, i)}});
  db.execute_transaction(statements);
  const auto first_row = as_int(db.fetchone("SELECT min(row_id) FROM devices WHERE name = 'bench'")->front());
  for (std::uint64_t i = 0; i < count; ++i)
    db.execute("UPDATE devices SET connection = 0, voltage = '12.5', update_time = ? WHERE row_id = ?",
               {local_datetime_text(), first_row + static_cast<std::int64_t>(i)});
}

// Gives each of the `count` devices from `base` `per_device` users, in one transaction.
inline void add_users(Database& db, std::uint64_t base, std::uint64_t count, std::uint64_t per_device) {
  std::vector<DbParams> users;
  for (std::uint64_t i = 0; i < count; ++i)
    for (std::uint64_t slot = 1; slot <= per_device; ++slot)
      users.push_back({fleet_imei(base, i), static_cast<std::int64_t>(slot),
                       std::to_string(500000000 + i * per_device + slot)});
  db.executemany("INSERT INTO device_users (imei, user_id, phone, whitelist) VALUES (?, ?, ?, 1)", users);
}

}  // namespace kestrin::bench
