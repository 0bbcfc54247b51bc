// Admin requests on device commands: queueing one, a device's command history, and cancelling a waiting command.
#pragma once
#include <string>

#include <nlohmann/json.hpp>

#include "server/db/Database.hpp"
#include "server/host/ServiceState.hpp"

namespace kestrin::admin {

// devices/{IMEI}/send_command: stored (a registered device's), then queued with the id of the client that sent it,
// whose result then reaches that client as an "info_msg"; answers status_msg. With other gateways on the database,
// a stored command is queued by the gateway that holds the device, which the fleet tells of it.
nlohmann::json handle_command(const std::string& imei, const nlohmann::json& data, Database& db,
                              const std::string& client, ServiceState& service);
// devices/{IMEI}/commands: {"commands_{IMEI}": [[row_id, command, payload, status, progress, result, queued_at,
// finished_at], ...]}, newest first, the status as a word.
nlohmann::json handle_commands(const std::string& imei, const nlohmann::json& data, Database& db);
// devices/{IMEI}/commands/{row_id}/cancel: the same list, with status_msg when the command was cancelled or
// info_msg saying why it could not be (only a waiting command can).
nlohmann::json handle_command_cancel(const std::string& imei, const std::string& row_id, Database& db,
                                     ServiceState& service);

}  // namespace kestrin::admin
