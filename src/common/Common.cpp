// Status checks and the table of device command codes.
#include "common/Common.hpp"

#include <algorithm>
#include <stdexcept>
#include <string>

namespace kestrin {

namespace status {

namespace {
// Maps status values and device commands to their names and codes through two constant tables. A
// status value is its name's position in the array, so a range check is enough before looking it
// up. Command lookups go two ways: from a Commands member by its position in TABLE, and from text
// by a linear search in find_by, which the code and name checks share.
constexpr std::array<std::string_view, 3> STATUS_NAMES{"DONE", "NEW", "SENT"};
}  // namespace

bool has_value(std::int64_t value) { return value >= 0 && value < static_cast<std::int64_t>(STATUS_NAMES.size()); }

bool has_key(std::string_view name) {
  return std::find(STATUS_NAMES.begin(), STATUS_NAMES.end(), name) != STATUS_NAMES.end();
}

std::optional<std::string_view> name(std::int64_t value) {
  if (!has_value(value)) return std::nullopt;
  return STATUS_NAMES[static_cast<std::size_t>(value)];
}

}  // namespace status

namespace commands {

namespace {

struct Entry {
  Commands command;
  std::string_view name;
  std::string_view code;
};

// Rows must stand in the order of the Commands enumerators, because entry() uses the enumerator's
// value as the index; a row out of place would give another command's code. The code does not
// follow from the index: error has index 10 and code "10".
constexpr std::array<Entry, 11> TABLE{{
    {Commands::insert, "insert", "01"},
    {Commands::delete_, "delete", "02"},
    {Commands::deleteAll, "deleteAll", "03"},
    {Commands::DatabaseSync, "DatabaseSync", "04"},
    {Commands::firmVersion, "firmVersion", "05"},
    {Commands::timeSync, "timeSync", "06"},
    {Commands::AMR, "AMR", "07"},
    {Commands::updateFirm, "updateFirm", "08"},
    {Commands::balance, "balance", "09"},
    {Commands::AT_Command, "AT_Command", "0a"},
    {Commands::error, "error", "10"},
}};

// The member pointer picks the column to compare, so one search serves codes and names. The match
// is exact, so "0a" is found and "0A" is not.
const Entry* find_by(std::string_view Entry::*field, std::string_view value) {
  const auto it = std::find_if(TABLE.begin(), TABLE.end(), [&](const Entry& e) { return e.*field == value; });
  return it == TABLE.end() ? nullptr : &*it;
}

const Entry& entry(Commands command) { return TABLE[static_cast<std::size_t>(command)]; }

}  // namespace

const std::array<Commands, 11>& all() {
  static const std::array<Commands, 11> members = [] {
    std::array<Commands, 11> list{};
    std::transform(TABLE.begin(), TABLE.end(), list.begin(), [](const Entry& e) { return e.command; });
    return list;
  }();
  return members;
}

std::string_view code(Commands command) { return entry(command).code; }

std::string_view name(Commands command) { return entry(command).name; }

Commands from_code(std::string_view code) {
  const Entry* found = find_by(&Entry::code, code);
  if (found == nullptr) throw std::out_of_range("'" + std::string(code) + "' is not a valid Commands");
  return found->command;
}

std::optional<Commands> from_name(std::string_view name) {
  // Handled before the search because the table has no row of this name.
  if (name == "update") return Commands::insert;
  const Entry* found = find_by(&Entry::name, name);
  if (found == nullptr) return std::nullopt;
  return found->command;
}

bool has_value(std::string_view code) { return find_by(&Entry::code, code) != nullptr; }

bool has_key(std::string_view name) { return find_by(&Entry::name, name) != nullptr; }

}  // namespace commands

}  // namespace kestrin
