// Admin requests on the fleet's holidays, the days commercial users are off duty.
#pragma once
#include <nlohmann/json.hpp>

#include "server/db/Database.hpp"

namespace kestrin::admin {

// holidays: the stored dates, as {"holidays": ["YYYY-MM-DD", ...]}.
nlohmann::json handle_holidays(Database& db);
// holidays/set (`dates`): replaces the dates, all or none, and answers as `holidays` does.
nlohmann::json handle_holidays_set(const nlohmann::json& data, Database& db);

}  // namespace kestrin::admin
