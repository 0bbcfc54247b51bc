// The users file: one CSV line of 15 fields per user (row_id ... status), CR LF line ends, no header, UTF-8.
// Written by the export and read by the import of kestrinctl and of the console.
#pragma once
#include <cstddef>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "common/User.hpp"

namespace kestrin::users_file {

// A file that cannot be read or written, or a text that is not CSV (an unterminated quoted field).
struct UsersFileError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct ReadResult {
  nlohmann::json users = nlohmann::json::array();  // one mapping with the 15 UserRecord keys per accepted line
  std::size_t skipped = 0;                          // non-blank lines that are not a user (wrong field count, a
                                                    // field that must be a whole number and is not)
};

// The text of the file for stored rows (lists of 15 column values, as the service sends them).
std::string format(const nlohmann::json& rows);
void write(const std::filesystem::path& file, const nlohmann::json& rows);

// Every line with exactly 15 fields whose integer positions (1, 2, 4, 5, 6, 7, 14, 15) are decimal whole numbers,
// in file order; blank lines are passed over without counting.
ReadResult parse(std::string_view text);
ReadResult read(const std::filesystem::path& file);

// The most users a device holds: an import keeps the first ones.
inline constexpr std::size_t kMaxUsers = 999;

// The first user ID that appears a second time among the first kMaxUsers users (mappings as parse() gives them),
// if any: the service refuses such an import as a whole.
std::optional<std::int64_t> repeated_user_id(const nlohmann::json& users);

// A stored row (15 column values) as a user mapping; a null column reads as 0 or the empty text.
nlohmann::json user_from_row(const nlohmann::json& row);
UserRecord record_from_row(const nlohmann::json& row);

}  // namespace kestrin::users_file
