// Schedule rules as SQL statements on one device's users (`imei = ?1`). Each compares in SQL with now's date-time,
// time of day and weekday digit; a comparison applies only to fields that are a real time or date-time in the
// expected form.
#include "server/users/ScheduleRules.hpp"

#include <ctime>
#include <numeric>

#include <fmt/format.h>

#include "common/Common.hpp"
#include "common/User.hpp"
#include "server/device/DeviceLog.hpp"
#include "server/users/UsersTable.hpp"

namespace kestrin {

namespace {

// A time or date-time read from a column: its text with seconds, and the condition that it is readable.
struct SqlMoment {
  std::string value;
  std::string readable;
};

// PostgreSQL has no lenient date parser to ask, so the form is matched and the day checked against its month.
std::string pg_readable_datetime(const std::string& value) {
  const std::string year = "CAST(substr(" + value + ", 1, 4) AS INTEGER)";
  const std::string leap = "(CASE WHEN (" + year + " % 4 = 0 AND " + year + " % 100 <> 0) OR " + year +
                           " % 400 = 0 THEN 1 ELSE 0 END)";
  return "(CASE WHEN " + value +
         " ~ '^[0-9]{4}-(0[1-9]|1[0-2])-(0[1-9]|[12][0-9]|3[01]) ([01][0-9]|2[0-3]):[0-5][0-9]:[0-5][0-9]$' THEN "
         "CAST(substr(" + value + ", 9, 2) AS INTEGER) <= (CASE CAST(substr(" + value +
         ", 6, 2) AS INTEGER) WHEN 2 THEN 28 + " + leap + " WHEN 4 THEN 30 WHEN 6 THEN 30 WHEN 9 THEN 30 "
         "WHEN 11 THEN 30 ELSE 31 END) ELSE false END)";
}

// "hh:mm" read as hh:mm:00; readable only when it is a real time of day in exactly that form.
SqlMoment time_of(SqlDialect dialect, const std::string& hhmm) {
  const std::string value = "(" + hhmm + " || ':00')";
  if (dialect == SqlDialect::sqlite) return {value, "time(julianday(" + value + ")) = " + value};
  return {value, value + " ~ '^([01][0-9]|2[0-3]):[0-5][0-9]:00$'"};
}

// "yyyy-MM-dd hh:mm" (second 00) or "yyyy-MM-dd hh:mm:ss"; readable only when it is a real date and time in
// one of those forms.
SqlMoment datetime_of(SqlDialect dialect, const std::string& column) {
  const std::string value =
      "(CASE WHEN length(" + column + ") = 16 THEN " + column + " || ':00' ELSE " + column + " END)";
  if (dialect == SqlDialect::sqlite) return {value, "datetime(julianday(" + value + ")) = " + value};
  return {value, pg_readable_datetime(value)};
}

// The working hours "hh:mm-hh:mm": their start and end, and the condition that both are readable.
struct WorkingHours {
  SqlMoment start;
  SqlMoment end;
  std::string readable;
};

WorkingHours hours_in(SqlDialect dialect) {
  WorkingHours hours{time_of(dialect, "substr(working_hours, 1, 5)"),
                     time_of(dialect, "substr(working_hours, length(working_hours) - 4)"), {}};
  hours.readable = hours.start.readable + " AND " + hours.end.readable;
  return hours;
}

// Built once per engine: the rules run on every LifePulse of a device with scheduled users.
const WorkingHours& working_hours(SqlDialect dialect) {
  static const WorkingHours sqlite = hours_in(SqlDialect::sqlite), postgresql = hours_in(SqlDialect::postgresql);
  return dialect == SqlDialect::sqlite ? sqlite : postgresql;
}

// Parameter ?3 is today's weekday digit, ?4 today's date.
constexpr const char* kWorkingDay =
    "(coalesce(working_days, '') LIKE '%' || ?3 || '%' AND NOT EXISTS (SELECT 1 FROM holidays WHERE date = ?4))";

// Rule 1: commercial users coming on duty. ?1 IMEI, ?2 time of day, ?3 weekday, ?4 date.
DbStatement grant(SqlDialect dialect, const std::string& imei, const ScheduleNow& now) {
  const WorkingHours& hours = working_hours(dialect);
  return {fmt::format("UPDATE device_users SET whitelist = 1, action = {}, status = {} WHERE imei = ?1"
                      " AND user_type = {} AND whitelist = 0 AND {} AND {} AND ?2 BETWEEN {} AND {}",
                      value(Actions::UPDATE), value(Status::NEW), value(UserTypes::COMMERCIAL), kWorkingDay,
                      hours.readable, hours.start.value, hours.end.value),
          {imei, now.time, now.weekday, now.date}};
}

// Rule 2: commercial users going off duty: not a working day, or readable hours that exclude now.
// ?1 IMEI, ?2 time of day, ?3 weekday, ?4 date.
DbStatement revoke(SqlDialect dialect, const std::string& imei, const ScheduleNow& now) {
  const WorkingHours& hours = working_hours(dialect);
  return {fmt::format("UPDATE device_users SET whitelist = 0, action = {}, status = {} WHERE imei = ?1"
                      " AND user_type = {} AND whitelist = 1 AND (NOT ({}) OR ({} AND ?2 NOT BETWEEN {} AND {}))",
                      value(Actions::UPDATE), value(Status::NEW), value(UserTypes::COMMERCIAL), kWorkingDay,
                      hours.readable, hours.start.value, hours.end.value),
          {imei, now.time, now.weekday, now.date}};
}

// Rules 3 and 4 look for waiting users through the action index ("+" keeps the planner off the user_type
// index): waiting users are few, temporary users may be many. Their ?1 is the IMEI, ?2 now's date-time.

// Rule 3: waiting temporary users whose window has ended leave the table (they are not on the device).
DbStatement drop_expired_waiting(SqlDialect dialect, const std::string& imei, const ScheduleNow& now) {
  const SqlMoment to = datetime_of(dialect, "temp_access_to");
  return {fmt::format("DELETE FROM device_users WHERE imei = ?1 AND +user_type = {} AND action = {} AND {}"
                      " AND {} < ?2",
                      value(UserTypes::TEMPORARY), value(Actions::WAIT), to.readable, to.value),
          {imei, now.datetime}};
}

// Rule 4: waiting temporary users whose window is open go onto the device.
DbStatement open_window(SqlDialect dialect, const std::string& imei, const ScheduleNow& now) {
  const SqlMoment from = datetime_of(dialect, "temp_access_from"), to = datetime_of(dialect, "temp_access_to");
  return {fmt::format("UPDATE device_users SET action = {}, status = {} WHERE imei = ?1 AND +user_type = {}"
                      " AND action = {} AND {} AND {} AND ?2 BETWEEN {} AND {}",
                      value(Actions::UPDATE), value(Status::NEW), value(UserTypes::TEMPORARY),
                      value(Actions::WAIT), from.readable, to.readable, from.value, to.value),
          {imei, now.datetime}};
}

// Rule 5: temporary users on the device whose window has ended are deleted from it.
DbStatement close_window(SqlDialect dialect, const std::string& imei, const ScheduleNow& now) {
  const SqlMoment to = datetime_of(dialect, "temp_access_to");
  return {fmt::format("UPDATE device_users SET action = {}, status = {} WHERE imei = ?1 AND user_type = {}"
                      " AND action = {} AND {} AND {} < ?2",
                      value(Actions::DELETE), value(Status::NEW), value(UserTypes::TEMPORARY),
                      value(Actions::OK), to.readable, to.value),
          {imei, now.datetime}};
}

std::string local_text(const std::tm& local, const char* format) {
  char text[32];
  return std::string(text, std::strftime(text, sizeof text, format, &local));
}

}  // namespace

ScheduleNow ScheduleNow::at(Clock::time_point now) {
  const std::time_t seconds = Clock::to_time_t(now);
  std::tm local{};
  localtime_r(&seconds, &local);
  return {local_text(local, "%Y-%m-%d %H:%M:%S"), local_text(local, "%H:%M:%S"), local_text(local, "%u"),
          local_text(local, "%Y-%m-%d")};
}

std::vector<DbStatement> schedule_rules(SqlDialect dialect, const std::string& imei, const ScheduleNow& now) {
  return {grant(dialect, imei, now), revoke(dialect, imei, now), drop_expired_waiting(dialect, imei, now),
          open_window(dialect, imei, now), close_window(dialect, imei, now)};
}

// Every rule touches only commercial or temporary users; a table without them (found through the user_type
// index) is left alone, which spares preparing the five long statements for it.
bool has_scheduled_users(Database& db, const std::string& imei) {
  return db
      .fetchone(fmt::format("SELECT 1 FROM device_users WHERE imei = ?1 AND user_type IN ({}, {}) LIMIT 1",
                            value(UserTypes::TEMPORARY), value(UserTypes::COMMERCIAL)),
                {imei})
      .has_value();
}

std::int64_t run_schedule_rules(Database& db, const std::string& imei, Clock::time_point now) {
  const auto changed = users::on_device_all(db, imei, schedule_rules(db.dialect(), imei, ScheduleNow::at(now)));
  return std::accumulate(changed.begin(), changed.end(), std::int64_t{0});
}

}  // namespace kestrin
