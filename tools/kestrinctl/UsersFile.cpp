// Users file export and import through the project's CSV codec.
#include "UsersFile.hpp"

#include <array>
#include <charconv>
#include <fstream>
#include <optional>
#include <sstream>

#include "Cli.hpp"
#include "Output.hpp"
#include "common/Csv.hpp"

namespace kestrinctl {
namespace {

// The order is the column order of both a file line and a user row, and kIsInteger goes by the
// same positions, so the two tables must change together. The phone at position 2 is text, which
// keeps a leading zero or plus sign.
constexpr std::array<const char*, 15> kFields{
    "row_id",      "user_id",       "phone",          "user_type",    "daily_attempts",
    "left_attempts", "whitelist",   "note_1",         "note_2",       "temp_access_from",
    "temp_access_to", "working_days", "working_hours", "action",       "status"};
// Fields read as whole numbers (0-based positions); the others are text.
constexpr std::array<bool, 15> kIsInteger{true, true,  false, true,  true,  true,  true, false,
                                          false, false, false, false, false, true,  true};

std::optional<std::int64_t> whole_number(const std::string& text) {
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole text must be a number: "12x" stops at the x and is refused, as are an empty text, a
  // leading space or plus sign, and a value too large for 64 bits. "-5" is accepted.
  if (error != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

std::optional<nlohmann::json> user_from_fields(const kestrin::csv::Row& fields) {
  // A line with too few or too many fields is no user. Checking this first also keeps the index
  // into fields within range below.
  if (fields.size() != kFields.size()) return std::nullopt;
  nlohmann::json user = nlohmann::json::object();
  for (std::size_t i = 0; i < kFields.size(); ++i) {
    if (!kIsInteger[i]) {
      user[kFields[i]] = fields[i];
    } else if (const auto number = whole_number(fields[i])) {
      user[kFields[i]] = *number;
    } else {
      // One bad number rejects the whole line, so no user is built with a field missing.
      return std::nullopt;
    }
  }
  return user;
}

}  // namespace

void write_users_file(const std::filesystem::path& file, const nlohmann::json& rows) {
  // Opening with trunc empties an existing file at once, so a later failure does not bring its old
  // content back. Binary mode keeps the line ends exactly as format_row wrote them.
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  if (!out) throw Refusal("cannot write " + file.string());
  for (const auto& row : rows) {
    kestrin::csv::Row fields;
    for (const auto& value : row) fields.push_back(cell(value));
    out << kestrin::csv::format_row(fields);
  }
  // Output is buffered, so a full disk may show up only at this flush. Left to the destructor, the
  // error would go unnoticed and a cut-off file would pass as complete.
  if (!out.flush()) throw Refusal("cannot write " + file.string());
}

nlohmann::json read_users_file(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw Refusal("cannot read " + file.string());
  std::ostringstream text;
  text << in.rdbuf();
  nlohmann::json users = nlohmann::json::array();
  try {
    for (const auto& fields : kestrin::csv::parse(text.str())) {
      // Lines that are not users, such as a header line with names in the number columns, are left
      // out and reading goes on.
      if (auto user = user_from_fields(fields)) users.push_back(std::move(*user));
    }
  } catch (const std::runtime_error& error) {
    // Text the CSV parser cannot read ends the whole import, in contrast to a well-formed line
    // that is merely not a user.
    throw Refusal(file.string() + " is not a users file: " + error.what());
  }
  return users;
}

nlohmann::json user_from_row(const nlohmann::json& row) {
  nlohmann::json user = nlohmann::json::object();
  for (std::size_t i = 0; i < kFields.size(); ++i) {
    // A null becomes 0 or "" according to the column, so every field has the type the file format
    // expects. Both defaults are wrapped in json because the two branches need one common type.
    // at() throws for a row of fewer than 15 values, and further ones are ignored.
    user[kFields[i]] = row.at(i).is_null() ? (kIsInteger[i] ? nlohmann::json(0) : nlohmann::json("")) : row.at(i);
  }
  return user;
}

}  // namespace kestrinctl
