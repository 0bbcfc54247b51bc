// What a device's own frames do to its users: events that use up attempts or confirm pushed records, uploaded
// lists and records, and repairs after the device refused a pushed record.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/User.hpp"
#include "server/db/Database.hpp"

namespace kestrin::users {

// An entry granted by a phone uses up one of its users' attempts left (never below 0).
void use_attempt(Database& db, const std::string& imei, const std::string& phone);
// The device applied a pushed record: the phone's SENT users become DONE with action OK.
void confirm_update(Database& db, const std::string& imei, const std::string& phone);
// The device deleted a phone: the first user with it decides. A waiting temporary user stays (now DONE); a
// pending deletion is removed.
void confirm_delete(Database& db, const std::string& imei, const std::string& phone);
// The device deleted every user, or one phone's users.
void delete_all(Database& db, const std::string& imei);
void delete_phone(Database& db, const std::string& imei, const std::string& phone);

// Makes the device's users equal to an uploaded list in one transaction: every uploaded user is upserted (a
// repeated user_id takes its last record) as a normal user on the device, the others deleted; the list is marked
// read at `read_at`. At the first read of a device's list, the rows still to be sent (not DONE, or waiting
// temporary users) are kept as they are, to be pushed after it.
void replace_with_upload(Database& db, const std::string& imei, const std::vector<User>& users,
                         const std::string& read_at);
// One record the device reported on its own, stored as a normal user on the device with the given note.
void store_reported(Database& db, const std::string& imei, const User& user, const std::string& note);

// The device had no user at an index it was asked to delete: the first pending deletion is done.
void drop_first_sent_deletion(Database& db, const std::string& imei);
// The first SENT user, as row_id and user_id, if any.
std::optional<std::pair<std::int64_t, std::int64_t>> first_sent(Database& db, const std::string& imei);
// Moves a user to another slot, to be sent again.
void move_to_slot(Database& db, const std::string& imei, std::int64_t row_id, std::int64_t slot);
void delete_row(Database& db, const std::string& imei, std::int64_t row_id);

}  // namespace kestrin::users
