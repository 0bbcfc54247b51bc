// The device's users waiting to be pushed (NEW), and the marks of a push: SENT while the device has not
// confirmed it, back to NEW when it must go again.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "common/User.hpp"
#include "server/db/Database.hpp"

namespace kestrin::users {

// NEW users after `after_row_id`, lowest row_id first, at most `limit`: row_id, user_id, phone, user_type,
// daily_attempts, left_attempts, whitelist, action.
std::vector<DbRow> next_new_rows(Database& db, const std::string& imei, std::int64_t after_row_id,
                                 std::size_t limit);

// A packed user: its row_id and the values the push carries.
struct PackedUser {
  std::int64_t row_id = 0;
  User user;
};

// Marks SENT, in one statement, each packed user that is still NEW and still holds the packed values; the users
// travel as one JSON parameter, so their number is not bounded by the statement's parameter limit.
std::int64_t mark_sent(Database& db, const std::string& imei, const std::vector<PackedUser>& packed);

// Every SENT user of the device becomes NEW again.
void reset_sent(Database& db, const std::string& imei);

}  // namespace kestrin::users
