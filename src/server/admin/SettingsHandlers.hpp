// Admin requests on the service's settings: Service.conf read and change, and the password of the account asking.
#pragma once
#include <nlohmann/json.hpp>

#include "server/db/Database.hpp"
#include "server/admin/Accounts.hpp"

namespace kestrin::admin {

nlohmann::json handle_config();
// Stores `host`, `port` and `gui_port` in Service.conf; false (nothing stored) when one is missing. The request
// is answered with an empty mapping either way.
bool handle_config_edit(const nlohmann::json& data);
// Called with both `password` and `new_password` present; changes the password of the account that asks.
nlohmann::json handle_password_change(const nlohmann::json& data, Database& db, const Account& account);

}  // namespace kestrin::admin
