// Admin requests on a device's event log Log/<IMEI>.log: read it, empty it.
#pragma once
#include <string>

#include <nlohmann/json.hpp>

#include "server/SQLiteConn.hpp"

namespace kestrin::admin {

nlohmann::json handle_events(const std::string& imei, const nlohmann::json& data, SQLiteConnClass& db);
nlohmann::json handle_events_delete(const std::string& imei, const nlohmann::json& data, SQLiteConnClass& db);

}  // namespace kestrin::admin
