// kestrinctl holidays: the fleet's holidays, listed, replaced, or changed one date at a time.
#include <algorithm>

#include "Commands.hpp"
#include "Output.hpp"

namespace kestrinctl {
namespace {

using nlohmann::json;

// Lists the holidays or changes them, and prints the resulting list whichever action ran. The only
// change request is one that replaces the whole list, so adding or removing a date first fetches
// the list, edits it and sends it back. Dates are passed on as typed, without a check of their
// form here.
constexpr const char* kHolidaysHelp = R"(Usage: kestrinctl [--port P] [--json] holidays [<command>]

Commands:
  list                   the fleet's holidays (the default)
  set [DATE...]          replace the holidays by these dates (none: no holidays)
  add DATE               add a holiday
  remove DATE            remove a holiday

Dates are written YYYY-MM-DD. On a holiday commercial users are off duty all day; dates older than a year are
dropped.
)";

// The holidays after `dates` replaced them.
json set_holidays(Session& session, const json& dates) {
  return session.change({{"path", "holidays/set"}, {"dates", dates}}, "holidays");
}

}  // namespace

int holidays_command(Session& session, Args& args) {
  args.set_help(kHolidaysHelp);
  const std::string action = args.take_if_any().value_or("list");
  json holidays;
  if (action == "list") {
    args.finish();
    holidays = session.fetch_list("holidays", "holidays", std::nullopt);
  } else if (action == "set") {
    // Has to start as an array: a default json is null, and `set` without dates must send an empty
    // list.
    json dates = json::array();
    while (const auto date = args.take_if_any()) dates.push_back(*date);
    holidays = set_holidays(session, dates);
  } else if (action == "add" || action == "remove") {
    const std::string date = args.take("DATE");
    args.finish();
    json dates = session.fetch_list("holidays", "holidays", std::nullopt);
    // The date is appended without looking for a duplicate. Removal drops every equal entry, and a
    // date that is not in the list leaves it unchanged, though it is still sent.
    if (action == "add") dates.push_back(date);
    else dates.erase(std::remove(dates.begin(), dates.end(), date), dates.end());
    holidays = set_holidays(session, dates);
  } else {
    throw UsageError("unknown holidays command '" + action + "'");
  }
  print_answer(session.json_output(), holidays, {"DATE"}, [](const json& date) { return TextRow{cell(date)}; });
  return kOk;
}

}  // namespace kestrinctl
