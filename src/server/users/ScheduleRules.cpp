// Schedule rules as SQL statements on one device's users (`imei = ?4`). Each compares in SQL with now's date-time,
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

// "hh:mm" read as hh:mm:00; readable only when it is a real time of day in exactly that form.
SqlMoment time_of(const std::string& hhmm) {
  const std::string value = "(" + hhmm + " || ':00')";
  return {value, "time(julianday(" + value + ")) = " + value};
}

// "yyyy-MM-dd hh:mm" (second 00) or "yyyy-MM-dd hh:mm:ss"; readable only when it is a real date and time in
// one of those forms.
SqlMoment datetime_of(const std::string& column) {
  const std::string value =
      "(CASE WHEN length(" + column + ") = 16 THEN " + column + " || ':00' ELSE " + column + " END)";
  return {value, "datetime(julianday(" + value + ")) = " + value};
}

const SqlMoment& work_start() {
  static const SqlMoment moment = time_of("substr(working_hours, 1, 5)");
  return moment;
}

const SqlMoment& work_end() {
  static const SqlMoment moment = time_of("substr(working_hours, -5)");
  return moment;
}

const std::string& readable_hours() {
  static const std::string sql = work_start().readable + " AND " + work_end().readable;
  return sql;
}

// Parameter ?2 is today's weekday digit, ?3 today's date.
constexpr const char* kWorkingDay =
    "(instr(coalesce(working_days, ''), ?2) > 0 AND NOT EXISTS (SELECT 1 FROM holidays WHERE date = ?3))";

// Rule 1: commercial users coming on duty. ?1 time of day, ?2 weekday, ?3 date, ?4 IMEI.
DbStatement grant(const std::string& imei, const ScheduleNow& now) {
  return {fmt::format("UPDATE device_users SET whitelist = 1, action = {}, status = {} WHERE imei = ?4"
                      " AND user_type = {} AND whitelist = 0 AND {} AND {} AND ?1 BETWEEN {} AND {}",
                      value(Actions::UPDATE), value(Status::NEW), value(UserTypes::COMMERCIAL), kWorkingDay,
                      readable_hours(), work_start().value, work_end().value),
          {now.time, now.weekday, now.date, imei}};
}

// Rule 2: commercial users going off duty: not a working day, or readable hours that exclude now.
// ?1 time of day, ?2 weekday, ?3 date, ?4 IMEI.
DbStatement revoke(const std::string& imei, const ScheduleNow& now) {
  return {fmt::format("UPDATE device_users SET whitelist = 0, action = {}, status = {} WHERE imei = ?4"
                      " AND user_type = {} AND whitelist = 1 AND (NOT ({}) OR ({} AND ?1 NOT BETWEEN {} AND {}))",
                      value(Actions::UPDATE), value(Status::NEW), value(UserTypes::COMMERCIAL), kWorkingDay,
                      readable_hours(), work_start().value, work_end().value),
          {now.time, now.weekday, now.date, imei}};
}

// Rules 3 and 4 look for waiting users through the action index ("+" keeps the planner off the user_type
// index): waiting users are few, temporary users may be many. Their ?1 is now's date-time, ?4 the IMEI.

// Rule 3: waiting temporary users whose window has ended leave the table (they are not on the device).
DbStatement drop_expired_waiting(const std::string& imei, const ScheduleNow& now) {
  const SqlMoment to = datetime_of("temp_access_to");
  return {fmt::format("DELETE FROM device_users WHERE imei = ?4 AND +user_type = {} AND action = {} AND {}"
                      " AND {} < ?1",
                      value(UserTypes::TEMPORARY), value(Actions::WAIT), to.readable, to.value),
          {now.datetime, now.weekday, now.date, imei}};
}

// Rule 4: waiting temporary users whose window is open go onto the device.
DbStatement open_window(const std::string& imei, const ScheduleNow& now) {
  const SqlMoment from = datetime_of("temp_access_from"), to = datetime_of("temp_access_to");
  return {fmt::format("UPDATE device_users SET action = {}, status = {} WHERE imei = ?4 AND +user_type = {}"
                      " AND action = {} AND {} AND {} AND ?1 BETWEEN {} AND {}",
                      value(Actions::UPDATE), value(Status::NEW), value(UserTypes::TEMPORARY),
                      value(Actions::WAIT), from.readable, to.readable, from.value, to.value),
          {now.datetime, now.weekday, now.date, imei}};
}

// Rule 5: temporary users on the device whose window has ended are deleted from it.
DbStatement close_window(const std::string& imei, const ScheduleNow& now) {
  const SqlMoment to = datetime_of("temp_access_to");
  return {fmt::format("UPDATE device_users SET action = {}, status = {} WHERE imei = ?4 AND user_type = {}"
                      " AND action = {} AND {} AND {} < ?1",
                      value(Actions::DELETE), value(Status::NEW), value(UserTypes::TEMPORARY),
                      value(Actions::OK), to.readable, to.value),
          {now.datetime, now.weekday, now.date, imei}};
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

std::vector<DbStatement> schedule_rules(const std::string& imei, const ScheduleNow& now) {
  return {grant(imei, now), revoke(imei, now), drop_expired_waiting(imei, now), open_window(imei, now),
          close_window(imei, now)};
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
  const auto changed = users::on_device_all(db, imei, schedule_rules(imei, ScheduleNow::at(now)));
  return std::accumulate(changed.begin(), changed.end(), std::int64_t{0});
}

}  // namespace kestrin
