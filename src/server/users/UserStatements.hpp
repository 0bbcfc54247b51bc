// Statements on a device's users table that the per-device user requests and the fleet-wide people requests share.
#pragma once
#include <string>
#include <vector>

#include "common/Common.hpp"
#include "common/User.hpp"
#include "server/db/SQLiteConn.hpp"

namespace kestrin::admin {

// The stored values of the actions and states that user requests write.
inline constexpr auto kAdd = static_cast<std::int64_t>(Actions::ADD);
inline constexpr auto kUpdate = static_cast<std::int64_t>(Actions::UPDATE);
inline constexpr auto kDelete = static_cast<std::int64_t>(Actions::DELETE);
inline constexpr auto kWait = static_cast<std::int64_t>(Actions::WAIT);
inline constexpr auto kNew = static_cast<std::int64_t>(Status::NEW);
inline constexpr auto kDone = static_cast<std::int64_t>(Status::DONE);

// Inserting one row of all fifteen columns but row_id, with the given action and status.
DbStatement user_insert(const std::string& imei, const UserRecord& record, std::int64_t action, std::int64_t status);

// Deleting the users whose `column` holds `value`, as the console's delete does: a user the device never received
// goes at once, any other is marked to be deleted on the device. `column` is "user_id" or "phone".
std::vector<DbStatement> user_delete(const std::string& imei, const char* column, const DbValue& value);

}  // namespace kestrin::admin
