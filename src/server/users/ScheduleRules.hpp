// The schedule rules: commercial users follow their working days and hours, temporary users their access window.
#pragma once
#include <string>
#include <vector>

#include "common/Time.hpp"
#include "server/db/Database.hpp"

namespace kestrin {

// The texts the rules compare with, in local time.
struct ScheduleNow {
  std::string datetime;  // "yyyy-MM-dd hh:mm:ss"
  std::string time;      // "hh:mm:ss"
  std::string weekday;   // ISO weekday digit, Monday "1" to Sunday "7"
  std::string date;      // "yyyy-MM-dd", looked up among the holidays

  static ScheduleNow at(Clock::time_point now);
};

// The five rules in their order (grant, revoke, expired waiting, opening, closing), each one statement on
// the users table of this IMEI, in the engine's words. A holiday is no working day for commercial users.
std::vector<DbStatement> schedule_rules(SqlDialect dialect, const std::string& imei, const ScheduleNow& now);

// Whether the users table of this IMEI holds any commercial or temporary user (the only ones the rules touch).
bool has_scheduled_users(Database& db, const std::string& imei);

// Runs the five rules in one transaction; the number of rows they changed.
std::int64_t run_schedule_rules(Database& db, const std::string& imei, Clock::time_point now);

}  // namespace kestrin
