// What the admin request handlers share: their logger, the id of a path piece, the "KeyError" line, and rows as
// JSON lists.
#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>

#include "server/db/Database.hpp"

namespace kestrin::admin {

std::shared_ptr<spdlog::logger> log();

// The id a path piece gives (an alert's, a stored command's): decimal digits of a positive number, else nullopt.
std::optional<std::int64_t> parse_id(std::string_view text);

// ERROR "KeyError in {data}", the data keys with their values.
void log_key_error(const nlohmann::json& data);

// A row as a list of column values: INTEGER -> number, TEXT -> string, NULL -> null (REAL -> number,
// BLOB -> hexadecimal text).
nlohmann::json row_to_json(const DbRow& row);
nlohmann::json rows_to_json(const std::vector<DbRow>& rows);

}  // namespace kestrin::admin
