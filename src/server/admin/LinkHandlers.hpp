// Admin request `devices/links`: which gateway holds each device's link now, as the gateways sharing the database
// recorded it.
#pragma once
#include <nlohmann/json.hpp>

#include "server/db/Database.hpp"

namespace kestrin::admin {

// {"links": [[IMEI, gateway, since], ...]} ordered by IMEI, one row per linked device; with `imei` only that
// device's row (none when it is not linked). Throws std::invalid_argument for an `imei` that is not 15 digits and
// nlohmann::json::type_error for one that is not a text.
nlohmann::json handle_device_links(const nlohmann::json& data, Database& db);

}  // namespace kestrin::admin
