// The users file: one CSV line of 15 fields per user (row_id ... status), CR LF line ends, no header.
#pragma once
#include <filesystem>

#include <nlohmann/json.hpp>

namespace kestrinctl {

// Writes the stored rows (lists of 15 column values) as the users file.
void write_users_file(const std::filesystem::path& file, const nlohmann::json& rows);

// The user mappings (the 15 `UserRecord` keys) of every line with exactly 15 fields whose integer fields are
// whole numbers; other lines, blank ones included, are skipped. Refusal when the file cannot be read.
nlohmann::json read_users_file(const std::filesystem::path& file);

// A stored row (15 column values) as a user mapping.
nlohmann::json user_from_row(const nlohmann::json& row);

}  // namespace kestrinctl
