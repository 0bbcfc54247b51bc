// The one table of device users: its name, its schema, how its statements name a device, how phones compare,
// and the per-device change count that its writes bump.
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "server/db/Database.hpp"

namespace kestrin::users {

// The table: `imei`, then the fifteen columns of a device's users in their order.
inline constexpr const char* kTable = "device_users";

// The fifteen columns a device's users answer holds, in their order.
inline constexpr const char* kColumns =
    "row_id, user_id, phone, user_type, daily_attempts, left_attempts, whitelist, note_1, note_2, "
    "temp_access_from, temp_access_to, working_days, working_hours, action, status";

// How a phone (or RFID code) is compared and ordered everywhere: devices report it in lower-case hex while a card
// code may be stored in capitals. Both sides of a comparison go through it; on the table's phone column it is
// the expression the phone index holds. Letters compare without case (ASCII only) and in byte order otherwise.
std::string phone_key(const Database& db, std::string_view expression);

// Creates the table and its indexes unless they exist.
void create_users_table(Database& db);

// The number of committed writes that changed the device's users, bumped after each commit (so a reader that sees
// it unchanged since before a statement of its own began knows that no write had committed before it), counted
// from the service's start. Valid as long as the process lives.
const std::atomic<std::uint64_t>& change_counter(const std::string& imei);

// Runs a write on the device's users, its SQL naming the device as `imei = ?N`, and bumps the device's change count
// when it changed a row; the number of rows it changed.
std::int64_t on_device(Database& db, const std::string& imei, const DbStatement& write);
// The same for writes run in order in one transaction; the rows each changed.
std::vector<std::int64_t> on_device_all(Database& db, const std::string& imei,
                                        const std::vector<DbStatement>& writes);
// Bumps the change count after a transaction of the caller's own changed the device's users, and tells the relay.
void note_changed(const std::string& imei);

// Called with the device's IMEI after each change this process makes to its users, on the changing thread: how the
// other gateways on the database hear of it. Empty: none.
void share_changes(std::function<void(const std::string& imei)> relay);
// Another gateway changed the device's users: the count is bumped and the change is not shared again.
void changed_elsewhere(const std::string& imei);

}  // namespace kestrin::users
