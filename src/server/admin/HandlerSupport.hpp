// What the admin request handlers share: their logger, the "KeyError" line, and rows as JSON lists.
#pragma once
#include <memory>
#include <vector>

#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>

#include "server/db/SQLiteConn.hpp"

namespace kestrin::admin {

std::shared_ptr<spdlog::logger> log();

// ERROR "KeyError in {data}", the data keys with their values.
void log_key_error(const nlohmann::json& data);

// A row as a list of column values: INTEGER -> number, TEXT -> string, NULL -> null (REAL -> number,
// BLOB -> hexadecimal text).
nlohmann::json row_to_json(const DbRow& row);
nlohmann::json rows_to_json(const std::vector<DbRow>& rows);

}  // namespace kestrin::admin
