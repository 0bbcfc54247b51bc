// Holidays: fleet-wide dates on which commercial users are off duty, kept in a table of our own.
#pragma once
#include <string>
#include <vector>

#include "server/db/Database.hpp"

namespace kestrin {

// Creates the holidays table when there is none yet (a database made before holidays existed), then drops the dates
// older than a year before `today` ("YYYY-MM-DD").
void prepare_holidays(Database& db, const std::string& today);

// The stored dates, oldest first.
std::vector<std::string> read_holidays(Database& db);

// Whether the text is a real date written "YYYY-MM-DD".
bool is_holiday_date(const std::string& text);

// Replaces the stored dates by these (each a real "YYYY-MM-DD" date; repeats are kept once), leaving out those
// older than a year before `today`.
void store_holidays(Database& db, const std::vector<std::string>& dates, const std::string& today);

}  // namespace kestrin
