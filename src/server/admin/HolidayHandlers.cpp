// Holidays are checked whole before any is stored: one bad date changes nothing.
#include "server/admin/HolidayHandlers.hpp"

#include <string>
#include <vector>

#include "common/Time.hpp"
#include "server/device/Holidays.hpp"

namespace kestrin::admin {
namespace {

using json = nlohmann::json;

// Answers with the stored holiday dates and replaces them as one list, passing today's local date
// to the store and reading the list back for the answer.
std::string today() { return local_datetime_text().substr(0, 10); }

}  // namespace

json handle_holidays(Database& db) { return {{"holidays", read_holidays(db)}}; }

json handle_holidays_set(const json& data, Database& db) {
  std::vector<std::string> dates;
  for (const auto& date : data.at("dates")) {
    // A value that is not a string goes to the date check as its JSON text, 5 as "5", instead of
    // throwing a type error.
    const std::string text = date.is_string() ? date.get<std::string>() : date.dump();
    if (!is_holiday_date(text)) return {{"status_msg", "Неправильна дата свята: " + text + "; нічого не змінено"}};
    dates.push_back(text);
  }
  store_holidays(db, dates, today());
  return handle_holidays(db);
}

}  // namespace kestrin::admin
