// The slots of a device's users: a user's user_id is its index on the device, 1 to 999.
#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "server/db/Database.hpp"

namespace kestrin {

inline constexpr std::int64_t kFirstUserSlot = 1;
inline constexpr std::int64_t kLastUserSlot = 999;

// The lowest slot that no row of the device's users table holds, so that the unique user_id can always take it;
// nullopt when every slot is taken.
std::optional<std::int64_t> lowest_free_slot(Database& db, const std::string& imei);

}  // namespace kestrin
