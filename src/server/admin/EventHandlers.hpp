// Admin requests on a device's event log Log/<IMEI>.log: read it, empty it.
#pragma once
#include <cstddef>
#include <string>

#include <nlohmann/json.hpp>

#include "server/db/Database.hpp"

namespace kestrin::admin {

// The events response carries at most this many rows, the newest, numbered as in the whole log.
inline constexpr std::size_t kMaxEventRows = 10'000;

nlohmann::json handle_events(const std::string& imei, const nlohmann::json& data, Database& db);
nlohmann::json handle_events_delete(const std::string& imei, const nlohmann::json& data, Database& db);

}  // namespace kestrin::admin
