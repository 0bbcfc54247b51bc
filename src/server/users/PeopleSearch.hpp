// The people search: which devices hold a phone (or RFID code), or phones that begin with a prefix, across the
// whole fleet, found through the phone index of the users table.
#pragma once
#include <cstddef>
#include <string>
#include <vector>

#include "server/db/Database.hpp"

namespace kestrin::users {

// The users holding exactly this phone (compared as everywhere, see phone_key), or a phone that begins
// with it when `prefix`; at most `limit` rows of IMEI, device name, user_id, user_type, whitelist, action,
// status, note_1, note_2 and phone, by phone, then IMEI, then user_id.
std::vector<DbRow> find_people(Database& db, const std::string& phone, bool prefix, std::size_t limit);

// The registered devices whose users hold exactly this phone, by IMEI.
std::vector<std::string> phone_holders(Database& db, const std::string& phone);

}  // namespace kestrin::users
