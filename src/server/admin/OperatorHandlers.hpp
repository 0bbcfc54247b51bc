// Admin requests on operator accounts and the audit record: whoami, the accounts list and its changes, the record.
#pragma once
#include <string>

#include <nlohmann/json.hpp>

#include "server/db/Database.hpp"
#include "server/admin/Accounts.hpp"

namespace kestrin::admin {

// {"operator": {"name": ..., "role": ...}} of the account that sent the request.
nlohmann::json handle_whoami(const Account& account);
// {"operators": [[name, role, disabled], ...]}, oldest first.
nlohmann::json handle_operators(Database& db);

// Each change answers with `operators` and an `info_msg` that says what was done or why nothing was.
nlohmann::json handle_operator_create(const std::string& name, const nlohmann::json& data, Database& db);
nlohmann::json handle_operator_role(const std::string& name, const nlohmann::json& data, Database& db);
nlohmann::json handle_operator_disable(const std::string& name, const nlohmann::json& data, Database& db);
nlohmann::json handle_operator_enable(const std::string& name, const nlohmann::json& data, Database& db);
nlohmann::json handle_operator_password(const std::string& name, const nlohmann::json& data, Database& db);
nlohmann::json handle_operator_delete(const std::string& name, const nlohmann::json& data, Database& db);

// {"audit": [[row_id, time, operator, path, imei, outcome], ...]}, newest first, with the optional `limit`,
// `operator` and `imei` of the request.
nlohmann::json handle_audit(const nlohmann::json& data, Database& db);

}  // namespace kestrin::admin
