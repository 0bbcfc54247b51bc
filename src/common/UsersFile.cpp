// Users file export and import through the project's CSV codec.
#include "common/UsersFile.hpp"

#include <array>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>

#include "common/Csv.hpp"

namespace kestrin::users_file {
namespace {

// Defines the column order for CSV lines and stored rows alike. kIsInteger is indexed in parallel,
// so a field added or moved here must be changed there too.
constexpr std::array<const char*, 15> kFields{
    "row_id",         "user_id",      "phone",         "user_type", "daily_attempts",
    "left_attempts",  "whitelist",    "note_1",        "note_2",    "temp_access_from",
    "temp_access_to", "working_days", "working_hours", "action",    "status"};
// Fields read as whole numbers (0-based positions); the others are text.
constexpr std::array<bool, 15> kIsInteger{true,  true,  false, true,  true,  true,  true, false,
                                          false, false, false, false, false, true, true};

std::optional<std::int64_t> whole_number(const std::string& text) {
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole text must be consumed. "-3" is accepted; "+3", " 3", "3.0", an empty field and a
  // number beyond 64 bits are not.
  if (error != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

std::optional<nlohmann::json> user_from_fields(const csv::Row& fields) {
  if (fields.size() != kFields.size()) return std::nullopt;
  nlohmann::json user = nlohmann::json::object();
  for (std::size_t i = 0; i < kFields.size(); ++i) {
    if (!kIsInteger[i]) {
      user[kFields[i]] = fields[i];
    } else if (const auto number = whole_number(fields[i])) {
      user[kFields[i]] = *number;
    } else {
      // One bad integer rejects the whole line; the partly filled object is dropped.
      return std::nullopt;
    }
  }
  return user;
}

// An empty line: no field, or one empty field.
bool blank(const csv::Row& fields) { return fields.empty() || (fields.size() == 1 && fields[0].empty()); }

std::string field_text(const nlohmann::json& value) {
  // Strings are taken raw, because dump() would add JSON quotes and escapes to the CSV field.
  // Numbers go through dump(), so 12 becomes "12".
  if (value.is_string()) return value.get<std::string>();
  if (value.is_null()) return {};
  return value.dump();
}

// Reads errno, so it must be called directly after the failed stream operation, before other calls
// can overwrite it.
UsersFileError file_error(const char* what, const std::filesystem::path& file) {
  return UsersFileError(std::string(what) + " " + file.string() + ": " + std::strerror(errno));
}

}  // namespace

std::string format(const nlohmann::json& rows) {
  std::string text;
  for (const auto& row : rows) {
    csv::Row fields;
    // Values are taken by position with no check of their number or type, so rows must already be
    // in kFields order.
    for (const auto& value : row) fields.push_back(field_text(value));
    text += csv::format_row(fields);
  }
  return text;
}

void write(const std::filesystem::path& file, const nlohmann::json& rows) {
  // Opening truncates an existing file, so its old content is gone even if a later write fails.
  // Binary mode keeps the line ends as formatted.
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  if (!out) throw file_error("cannot write", file);
  out << format(rows);
  // Flushed explicitly so that a late write error, such as a full disk, is reported here; the
  // stream's destructor would swallow it.
  if (!out.flush()) throw file_error("cannot write", file);
}

ReadResult parse(std::string_view text) {
  ReadResult result;
  std::vector<csv::Row> rows;
  try {
    // A CSV syntax error rejects the text as a whole, unlike a line with unsuitable fields, which
    // is merely counted as skipped.
    rows = csv::parse(text);
  } catch (const std::runtime_error& error) {
    throw UsersFileError(std::string("not a users file: ") + error.what());
  }
  for (const auto& fields : rows) {
    if (auto user = user_from_fields(fields)) {
      result.users.push_back(std::move(*user));
    } else if (!blank(fields)) {
      ++result.skipped;
    }
  }
  return result;
}

ReadResult read(const std::filesystem::path& file) {
  std::error_code ignored;
  // On Linux a folder can be opened as an input stream and fails only on reading, so it is refused
  // first. The error_code overload does not throw; a missing file gives false and is reported by
  // the open below.
  if (std::filesystem::is_directory(file, ignored)) throw UsersFileError("cannot read " + file.string() + ": a folder");
  std::ifstream in(file, std::ios::binary);
  if (!in) throw file_error("cannot read", file);
  std::ostringstream text;
  text << in.rdbuf();
  // An empty file sets failbit on the output stream, not badbit on this one, so it passes and
  // yields no users.
  if (in.bad()) throw file_error("cannot read", file);
  try {
    return parse(text.str());
  } catch (const UsersFileError& error) {
    // parse() does not know where its text came from, so the file name is added here.
    throw UsersFileError(file.string() + ": " + error.what());
  }
}

std::optional<std::int64_t> repeated_user_id(const nlohmann::json& users) {
  std::set<std::int64_t> seen;
  // The limit matches what an import keeps: a repeat at index 999 or later is not reported.
  for (std::size_t i = 0; i < users.size() && i < kMaxUsers; ++i) {
    const auto id = users[i].at("user_id").get<std::int64_t>();
    // insert() returns false in second for an ID already present. For IDs 4, 7, 7, 4 the answer is
    // 7, whose repeat comes first.
    if (!seen.insert(id).second) return id;
  }
  return std::nullopt;
}

nlohmann::json user_from_row(const nlohmann::json& row) {
  nlohmann::json user = nlohmann::json::object();
  for (std::size_t i = 0; i < kFields.size(); ++i) {
    // at() throws on a row with fewer than 15 values, while values beyond the fifteenth are
    // ignored. Nulls are replaced according to kIsInteger.
    user[kFields[i]] = row.at(i).is_null() ? (kIsInteger[i] ? nlohmann::json(0) : nlohmann::json("")) : row.at(i);
  }
  return user;
}

// The replacement of nulls has to come first, because from_json() needs a string in each text
// field and would throw type_error on null.
UserRecord record_from_row(const nlohmann::json& row) { return UserRecord::from_json(user_from_row(row)); }

}  // namespace kestrin::users_file
