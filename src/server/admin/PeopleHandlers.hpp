// Admin requests on people across the fleet: find a phone, add a person to several devices, remove or renumber a
// person everywhere.
#pragma once
#include <cstddef>
#include <string>

#include <nlohmann/json.hpp>

#include "server/db/Database.hpp"

namespace kestrin::admin {

// A search by a phone's beginning answers at most this many rows, and needs at least this many characters.
inline constexpr std::size_t kMaxPeopleRows = 1000;
inline constexpr std::size_t kMinPhonePrefix = 4;

// people/{phone}: [IMEI, device name, user_id, user_type, whitelist, action, status, note_1, note_2, phone] of
// every user that holds the phone or RFID code (capitals or not); with "prefix": true, of every phone that begins
// with it.
nlohmann::json handle_people_find(const std::string& phone, const nlohmann::json& data, Database& db);
// people/add: the user's keys and `devices`; each device gets the user in its lowest free slot (or `user_id`).
nlohmann::json handle_people_add(const nlohmann::json& data, Database& db);
// people/{phone}/delete: every user holding the phone (on `devices` only, when given) is deleted as the console does.
nlohmann::json handle_people_delete(const std::string& phone, const nlohmann::json& data, Database& db);
// people/{phone}/replace: every user holding the phone gets the new `phone`, to be pushed as an edit is.
nlohmann::json handle_people_replace(const std::string& phone, const nlohmann::json& data, Database& db);

}  // namespace kestrin::admin
