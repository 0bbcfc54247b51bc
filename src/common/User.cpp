// User types, actions, the device-link user text and the stored user record.
#include "common/User.hpp"

#include <algorithm>
#include <array>
#include <stdexcept>
#include <type_traits>

#include "common/JsonInteger.hpp"

namespace kestrin {

namespace {

// Compares ASCII ranges directly, so the result does not depend on the locale and bytes of
// non-ASCII text are refused.
bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool is_alnum(char c) { return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool all_of(std::string_view text, bool (*predicate)(char)) { return std::all_of(text.begin(), text.end(), predicate); }

// Three digits of user id, ten letters or digits of phone, seven digits of attempts and whitelist.
bool is_user_text(std::string_view text) {
  // The length is tested first; the short circuit then guarantees that the substr positions are in
  // range.
  return text.size() == 20 && all_of(text.substr(0, 3), is_digit) && all_of(text.substr(3, 10), is_alnum) &&
         all_of(text.substr(13, 7), is_digit);
}

// Has no check for digits or overflow, so callers must validate first. from_str() passes three
// checked digits at a time: "007" gives 7.
std::int64_t decimal(std::string_view digits) {
  std::int64_t value = 0;
  for (const char c : digits) value = value * 10 + (c - '0');
  return value;
}

template <std::size_t N>
bool is_one_of(std::string_view name, const std::array<std::string_view, N>& names) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// The position in each table is the enum value, so the order must match UserTypes and Actions in
// the header; a new member needs its name at the same index.
constexpr std::array<std::string_view, 3> USER_TYPE_NAMES{"NORMAL", "TEMPORARY", "COMMERCIAL"};
constexpr std::array<std::string_view, 5> ACTION_NAMES{"OK", "ADD", "UPDATE", "DELETE", "WAIT"};

template <std::size_t N>
std::optional<std::string_view> name_at(const std::array<std::string_view, N>& names, std::int64_t value) {
  // The range is tested while the value is still signed; a negative number cast to size_t first
  // would become a huge index.
  if (value < 0 || value >= static_cast<std::int64_t>(N)) return std::nullopt;
  return names[static_cast<std::size_t>(value)];
}

template <typename T>
void read_key(const nlohmann::json& mapping, const char* key, T& field) {
  // find() also returns end() on JSON that is not an object, so such input is reported as a
  // missing key, not as a type error.
  const auto it = mapping.find(key);
  if (it == mapping.end()) throw UserRecordKeyError(key);
  // Integer fields go through json_int64 and text fields through get_to, which throws type_error
  // when the value is not a string.
  if constexpr (std::is_same_v<T, std::int64_t>) field = json_int64(*it);
  else it->get_to(field);
}

}  // namespace

namespace user_types {
bool has_value(std::int64_t value) { return value >= 0 && value < static_cast<std::int64_t>(USER_TYPE_NAMES.size()); }
// The comparison is exact and case-sensitive: "NORMAL" is found, "normal" is not.
bool has_key(std::string_view name) { return is_one_of(name, USER_TYPE_NAMES); }
std::optional<std::string_view> name(std::int64_t value) { return name_at(USER_TYPE_NAMES, value); }
}  // namespace user_types

namespace actions {
bool has_value(std::int64_t value) { return value >= 0 && value < static_cast<std::int64_t>(ACTION_NAMES.size()); }
bool has_key(std::string_view name) { return is_one_of(name, ACTION_NAMES); }
std::optional<std::string_view> name(std::int64_t value) { return name_at(ACTION_NAMES, value); }
}  // namespace actions

// Splits the text by fixed positions. "00512345678900030021" gives user_id 5, phone "1234567890",
// daily_attempts 3, left_attempts 2 and whitelist 1.
User User::from_str(std::string_view user_str) {
  // Must come before the slicing below: decimal() and the index 19 rely on exactly twenty
  // characters with digits in the numeric places.
  if (!is_user_text(user_str))
    throw std::invalid_argument("The user string '" + std::string(user_str) + "' contain unacceptable values");
  User user;
  user.user_id = decimal(user_str.substr(0, 3));
  user.phone = std::string(user_str.substr(3, 10));
  user.daily_attempts = decimal(user_str.substr(13, 3));
  user.left_attempts = decimal(user_str.substr(16, 3));
  // The last digit may be 0 to 9, and each non-zero digit is stored as 1.
  user.whitelist = user_str[19] != '0' ? 1 : 0;
  // The text carries neither a type nor an action, so both get fixed values.
  user.user_type = static_cast<std::int64_t>(UserTypes::NORMAL);
  user.action = static_cast<std::int64_t>(Actions::OK);
  return user;
}

std::string User::to_line() const {
  // The position is the only label a field has, so this order must stay equal to the one in
  // from_line(). A user may read [5,"1234567890",0,3,2,1,0]; dump() escapes line breaks inside
  // phone, so the record stays on one line.
  return nlohmann::json::array({user_id, phone, user_type, daily_attempts, left_attempts, whitelist, action}).dump();
}

User User::from_line(std::string_view line) {
  // Malformed JSON gives a discarded value instead of an exception and is then refused by the
  // array test.
  const nlohmann::json fields = nlohmann::json::parse(line, nullptr, false);
  // The size test protects the indexing below, because operator[] on a const array does not check
  // its bounds.
  if (!fields.is_array() || fields.size() != 7) throw std::invalid_argument("not a user line: " + std::string(line));
  try {
    // Aggregate initialisation follows the declaration order of User, so reordering its members
    // would silently mix up the integer fields.
    return User{json_int64(fields[0]), fields[1].get<std::string>(), json_int64(fields[2]), json_int64(fields[3]),
                json_int64(fields[4]), json_int64(fields[5]), json_int64(fields[6])};
  } catch (const nlohmann::json::type_error&) {
    throw std::invalid_argument("not a user line: " + std::string(line));
  }
}

UserRecord UserRecord::from_json(const nlohmann::json& mapping) {
  UserRecord r;
  // Keys are read in sequence and the first failure ends the call, so the error names the first
  // missing key in this order. Key names must match those in to_json() for a record to survive the
  // round trip.
  read_key(mapping, "row_id", r.row_id);
  read_key(mapping, "user_id", r.user_id);
  read_key(mapping, "phone", r.phone);
  read_key(mapping, "user_type", r.user_type);
  read_key(mapping, "daily_attempts", r.daily_attempts);
  read_key(mapping, "left_attempts", r.left_attempts);
  read_key(mapping, "whitelist", r.whitelist);
  read_key(mapping, "note_1", r.note_1);
  read_key(mapping, "note_2", r.note_2);
  read_key(mapping, "temp_access_from", r.temp_access_from);
  read_key(mapping, "temp_access_to", r.temp_access_to);
  read_key(mapping, "working_days", r.working_days);
  read_key(mapping, "working_hours", r.working_hours);
  read_key(mapping, "action", r.action);
  read_key(mapping, "status", r.status);
  return r;
}

nlohmann::ordered_json UserRecord::to_json() const {
  // ordered_json keeps insertion order, whereas plain nlohmann::json would sort the keys by name.
  return nlohmann::ordered_json{{"row_id", row_id},
                                {"user_id", user_id},
                                {"phone", phone},
                                {"user_type", user_type},
                                {"daily_attempts", daily_attempts},
                                {"left_attempts", left_attempts},
                                {"whitelist", whitelist},
                                {"note_1", note_1},
                                {"note_2", note_2},
                                {"temp_access_from", temp_access_from},
                                {"temp_access_to", temp_access_to},
                                {"working_days", working_days},
                                {"working_hours", working_hours},
                                {"action", action},
                                {"status", status}};
}

bool UserRecord::device_data_changed(const UserRecord& other) const {
  // Notes, temporary access, working days and hours, action and status are left out on purpose of
  // the comparison: a change in those alone returns false. Use operator== to detect a difference
  // in any field.
  return row_id != other.row_id || user_id != other.user_id || phone != other.phone || user_type != other.user_type ||
         daily_attempts != other.daily_attempts || left_attempts != other.left_attempts ||
         whitelist != other.whitelist;
}

}  // namespace kestrin
