// What the admin requests do to a device's users, and the one rule for the action and status a new or edited
// user is stored with: the clients send what the operator wants, the service decides how it reaches the device.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "common/Common.hpp"
#include "common/User.hpp"
#include "server/db/Database.hpp"

namespace kestrin::users {

// The stored values of the actions and states.
inline constexpr auto kAdd = static_cast<std::int64_t>(Actions::ADD);
inline constexpr auto kUpdate = static_cast<std::int64_t>(Actions::UPDATE);
inline constexpr auto kDelete = static_cast<std::int64_t>(Actions::DELETE);
inline constexpr auto kWait = static_cast<std::int64_t>(Actions::WAIT);
inline constexpr auto kOk = static_cast<std::int64_t>(Actions::OK);
inline constexpr auto kNew = static_cast<std::int64_t>(Status::NEW);
inline constexpr auto kSent = static_cast<std::int64_t>(Status::SENT);
inline constexpr auto kDone = static_cast<std::int64_t>(Status::DONE);

// The device's users, the fifteen columns each, in the order they were stored.
std::vector<DbRow> list_users(Database& db, const std::string& imei);

// Stores a new user in its slot, replacing whoever held it. A temporary user waits off the device until the
// schedule rules release it when its window opens; any other goes to the device as an addition.
void add_user(Database& db, const std::string& imei, const UserRecord& user);

// The same for a slot that must be free; false when it was taken.
bool add_user_to_free_slot(Database& db, const std::string& imei, const UserRecord& user);

// Stores the user's new values, device fields included. A user not on the device yet (an unsent addition or a
// waiting temporary user) stays off it the same way (waiting if now temporary, else an addition); any other is
// sent again as an update.
void edit_user(Database& db, const std::string& imei, const UserRecord& user);

// Stores only the fields the device does not hold (type, schedule, notes); nothing is sent.
void update_user(Database& db, const std::string& imei, const UserRecord& user);

// Deletes the users whose `column` ("user_id" or "phone") holds `value`: a user the device never received goes at
// once, any other is marked to be deleted on the device.
void delete_users(Database& db, const std::string& imei, const char* column, const DbValue& value);

// Replaces the device's users with these (at most kMaxDeviceUsers), all to be sent as updates.
void import_users(Database& db, const std::string& imei, const std::vector<UserRecord>& users);

// Whether one of the device's users holds the phone.
bool holds_phone(Database& db, const std::string& imei, const std::string& phone);

// Puts the new phone into every user holding the old one, except users on their way off the device; the change
// reaches the device as an edit does. The number of users changed.
std::int64_t replace_phone(Database& db, const std::string& imei, const std::string& phone,
                           const std::string& new_phone);

// The statement that forgets a device's users, run in the transaction that deletes the device (followed by
// note_changed).
DbStatement forget_device(const std::string& imei);

}  // namespace kestrin::users
