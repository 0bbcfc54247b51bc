// User types, device actions, and the two user records: `User` of the device link and the stored `UserRecord`.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace kestrin {

// The most users a device holds (slots 1 to 999): an import keeps the first this many, and a user list upload
// carries no more.
inline constexpr std::size_t kMaxDeviceUsers = 999;

enum class UserTypes : int { NORMAL = 0, TEMPORARY = 1, COMMERCIAL = 2 };
enum class Actions : int { OK = 0, ADD = 1, UPDATE = 2, DELETE = 3, WAIT = 4 };

namespace user_types {
bool has_value(std::int64_t value);
bool has_key(std::string_view name);
// The member name of a value ("NORMAL", ...), nothing for a value no member has.
std::optional<std::string_view> name(std::int64_t value);
}  // namespace user_types
namespace actions {
bool has_value(std::int64_t value);
bool has_key(std::string_view name);
std::optional<std::string_view> name(std::int64_t value);  // "OK", "ADD", ...
}  // namespace actions

// The short user record of the device link; immutable once built.
struct User {
  std::int64_t user_id = 0;
  std::string phone;
  std::int64_t user_type = 0;
  std::int64_t daily_attempts = 0;
  std::int64_t left_attempts = 0;
  std::int64_t whitelist = 0;
  std::int64_t action = 0;

  // From the 20-character user text "^[0-9]{3}[0-9A-Za-z]{10}[0-9]{7}$"; throws std::invalid_argument with
  // "The user string '{user_str}' contain unacceptable values" otherwise.
  static User from_str(std::string_view user_str);

  // One line of the upload file holding all seven fields, and back (throws on a malformed line).
  std::string to_line() const;
  static User from_line(std::string_view line);

  bool operator==(const User&) const = default;
};

// One row of a per-device users table; fields in column order.
struct UserRecord {
  std::int64_t row_id = 0;
  std::int64_t user_id = 0;
  std::string phone;
  std::int64_t user_type = 0;
  std::int64_t daily_attempts = 0;
  std::int64_t left_attempts = 0;
  std::int64_t whitelist = 0;
  std::string note_1;
  std::string note_2;
  std::string temp_access_from;
  std::string temp_access_to;
  std::string working_days;
  std::string working_hours;
  std::int64_t action = 0;
  std::int64_t status = 0;

  // Reads the fifteen keys; other keys are ignored. A missing key throws UserRecordKeyError;
  // a value of the wrong JSON kind throws nlohmann::json::type_error.
  static UserRecord from_json(const nlohmann::json& mapping);
  // The mapping form: exactly the fifteen field names, in field order.
  nlohmann::ordered_json to_json() const;
  // True when row_id, user_id, phone, user_type, daily_attempts, left_attempts or whitelist differ.
  bool device_data_changed(const UserRecord& other) const;

  bool operator==(const UserRecord&) const = default;
};

struct UserRecordKeyError : std::out_of_range {
  using std::out_of_range::out_of_range;
};

}  // namespace kestrin
