// Admin requests on the service's settings: Service.conf read and change, and the administrator password.
#pragma once
#include <nlohmann/json.hpp>

#include "server/SQLiteConn.hpp"

namespace kestrin::admin {

nlohmann::json handle_config();
nlohmann::json handle_config_edit(const nlohmann::json& data);
// Called with both `password` and `new_password` present.
nlohmann::json handle_password_change(const nlohmann::json& data, SQLiteConnClass& db);

}  // namespace kestrin::admin
