// Shared vocabulary: user change status and device command codes.
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kestrin {

// Where a user's pending change stands (column `status`).
enum class Status : int { DONE = 0, NEW = 1, SENT = 2 };

namespace status {
bool has_value(std::int64_t value);
bool has_key(std::string_view name);
// The member name of a value ("DONE", "NEW", "SENT"), nothing for a value no member has.
std::optional<std::string_view> name(std::int64_t value);
}  // namespace status

// Device command codes, two lower-case hexadecimal digits each. `update` is a second name of `insert`
// ("01"): it resolves to insert by name, but is not listed and `has_key` does not know it.
enum class Commands { insert, delete_, deleteAll, DatabaseSync, firmVersion, timeSync, AMR, updateFirm, balance,
                      AT_Command, error };

namespace commands {
// The eleven members in table order (without `update`).
const std::array<Commands, 11>& all();
std::string_view code(Commands command);  // "01", "02", ... "0a", "10"
std::string_view name(Commands command);  // "insert", "delete", ... (insert reports "insert")
// Lookup by code; throws std::out_of_range for a code that is not in the table ("0b", "0A", ...).
Commands from_code(std::string_view code);
// Lookup by name, `update` included; nullopt for an unknown name.
std::optional<Commands> from_name(std::string_view name);
bool has_value(std::string_view code);
bool has_key(std::string_view name);
}  // namespace commands

}  // namespace kestrin
