// The holidays table holds one row per date. A year has at most 366 dates and dates older than a year are dropped
// at every start and every change, so the table stays small.
#include "server/device/Holidays.hpp"

#include <chrono>
#include <regex>
#include <string>

namespace kestrin {
namespace {

constexpr const char* kDropOld = "DELETE FROM holidays WHERE date < ?";

// The same day a year before `today` (YYYY-MM-DD), compared as text: from 29 February it is a day that does not
// exist, which orders between 28 February and 1 March as it should.
std::string year_before(const std::string& today) {
  return std::to_string(std::stoi(today.substr(0, 4)) - 1) + today.substr(4);
}

}  // namespace

void prepare_holidays(Database& db, const std::string& today) {
  db.execute_transaction(
      {{"CREATE TABLE IF NOT EXISTS holidays (date TEXT PRIMARY KEY)", {}}, {kDropOld, {year_before(today)}}});
}

std::vector<std::string> read_holidays(Database& db) {
  std::vector<std::string> dates;
  for (const auto& row : db.fetchall("SELECT date FROM holidays ORDER BY date")) dates.push_back(as_text(row[0]));
  return dates;
}

bool is_holiday_date(const std::string& text) {
  static const std::regex form(R"(\d{4}-\d{2}-\d{2})");
  if (!std::regex_match(text, form)) return false;
  const std::chrono::year_month_day date{std::chrono::year{std::stoi(text.substr(0, 4))},
                                         std::chrono::month{static_cast<unsigned>(std::stoi(text.substr(5, 2)))},
                                         std::chrono::day{static_cast<unsigned>(std::stoi(text.substr(8)))}};
  return date.ok();
}

void store_holidays(Database& db, const std::vector<std::string>& dates, const std::string& today) {
  std::vector<DbStatement> statements{{"DELETE FROM holidays", {}}};
  for (const auto& date : dates)
    statements.push_back({"INSERT INTO holidays (date) VALUES (?) ON CONFLICT DO NOTHING", {date}});
  statements.push_back({kDropOld, {year_before(today)}});
  db.execute_transaction(statements);
}

}  // namespace kestrin
