// Admin requests on the users of one device: list, the slot for a new user, add, edit, update, delete and import.
#pragma once
#include <string>

#include <nlohmann/json.hpp>

#include "server/db/Database.hpp"

namespace kestrin::admin {

nlohmann::json handle_users(const std::string& imei, const nlohmann::json& data, Database& db);
// The slot proposed for a new user as `free_slot_<IMEI>`: the lowest free one, null when every slot is taken (the
// user editor then proposes 1 and asks before replacing that user); info_msg when the device's list is unread.
nlohmann::json handle_user_slot(const std::string& imei, const nlohmann::json& data, Database& db);
nlohmann::json handle_user_create(const std::string& imei, const nlohmann::json& data, Database& db);
nlohmann::json handle_user_edit(const std::string& imei, const nlohmann::json& data, Database& db);
nlohmann::json handle_user_update(const std::string& imei, const nlohmann::json& data, Database& db);
nlohmann::json handle_user_delete(const std::string& imei, const nlohmann::json& data, Database& db);
nlohmann::json handle_users_import(const std::string& imei, const nlohmann::json& data, Database& db);

}  // namespace kestrin::admin
