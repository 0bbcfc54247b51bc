// Admin requests on the users of one device: list, add, edit, update, delete and import.
#pragma once
#include <string>

#include <nlohmann/json.hpp>

#include "server/db/SQLiteConn.hpp"

namespace kestrin::admin {

nlohmann::json handle_users(const std::string& imei, const nlohmann::json& data, SQLiteConnClass& db);
nlohmann::json handle_user_create(const std::string& imei, const nlohmann::json& data, SQLiteConnClass& db);
nlohmann::json handle_user_edit(const std::string& imei, const nlohmann::json& data, SQLiteConnClass& db);
nlohmann::json handle_user_update(const std::string& imei, const nlohmann::json& data, SQLiteConnClass& db);
nlohmann::json handle_user_delete(const std::string& imei, const nlohmann::json& data, SQLiteConnClass& db);
nlohmann::json handle_users_import(const std::string& imei, const nlohmann::json& data, SQLiteConnClass& db);

}  // namespace kestrin::admin
