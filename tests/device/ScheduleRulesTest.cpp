// Schedule rules at their boundaries: commercial users by working days and hours, temporary users by window.
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "DeviceFixture.hpp"
#include "ExpectedPush.hpp"
#include "support/LocalTime.hpp"
#include "support/QueryPlan.hpp"
#include "common/Common.hpp"
#include "server/users/ScheduleRules.hpp"

namespace kestrin::testing {
namespace {

// What the rules leave in the row; a row they mark NEW is pushed by the same step and stands SENT after it.
struct After {
  std::int64_t whitelist;
  Actions action;
  Status status;
};

// One stored user, one moment and the state expected afterwards. The name becomes the last part of
// the gtest name, so it must be unique within its table and hold no spaces or punctuation.
struct RuleCase {
  const char* name;
  UserRecord user;
  Clock::time_point now;
  std::optional<After> after;  // nullopt: the row is deleted
};

// 1 January 2024 is a Monday and 6 January a Saturday, ISO weekdays 1 and 6, so the default
// working days "1;2;3;4;5" take in the first date and leave out the second.
const Clock::time_point kMonday = local_time(2024, 1, 1, 12, 0, 0);
const Clock::time_point kSaturdayNoon = local_time(2024, 1, 6, 12, 0, 0);
Clock::time_point monday(int hour, int minute, int second) { return local_time(2024, 1, 1, hour, minute, second); }

// The defaults describe a user on duty Monday to Friday from 09:00 to 18:00 whose row is settled
// (OK, DONE), so any change found afterwards comes from a rule and not from a pending edit.
UserRecord commercial(std::int64_t whitelist, std::string days = "1;2;3;4;5", std::string hours = "09:00;18:00",
                      Actions action = Actions::OK, Status status = Status::DONE) {
  UserRecord u;
  u.user_id = 1;
  u.phone = "0501234567";
  u.user_type = static_cast<std::int64_t>(UserTypes::COMMERCIAL);
  u.daily_attempts = 5;
  u.left_attempts = 5;
  u.whitelist = whitelist;
  u.working_days = std::move(days);
  u.working_hours = std::move(hours);
  u.action = static_cast<std::int64_t>(action);
  u.status = static_cast<std::int64_t>(status);
  return u;
}

// whitelist stays 1 in the temporary cases: for these users the rules move action and status,
// while for commercial users they flip whitelist. An end written without seconds still counts as
// open at that exact second: with an end of "2024-01-01 12:00" the window is open at 12:00:00 and
// over at 12:00:01.
UserRecord temporary(std::string from, std::string to, Actions action, Status status = Status::DONE) {
  UserRecord u;
  u.user_id = 2;
  u.phone = "0507654321";
  u.user_type = static_cast<std::int64_t>(UserTypes::TEMPORARY);
  u.daily_attempts = 3;
  u.left_attempts = 3;
  u.whitelist = 1;
  u.temp_access_from = std::move(from);
  u.temp_access_to = std::move(to);
  u.action = static_cast<std::int64_t>(action);
  u.status = static_cast<std::int64_t>(status);
  return u;
}

// Empty days and hours would get a commercial user switched off, as EmptyDaysRevoked shows. A
// normal user with the same values must stay on, which proves that the rules look at user_type
// first.
UserRecord normal_user() {
  UserRecord u = commercial(1, "", "");
  u.user_type = static_cast<std::int64_t>(UserTypes::NORMAL);
  return u;
}

// The same values as kOpened. The two names keep apart the commercial rule, which raises
// whitelist, and the temporary rule, which turns a waiting row into an update.
constexpr After kGranted{1, Actions::UPDATE, Status::NEW};
constexpr After kRevoked{0, Actions::UPDATE, Status::NEW};
constexpr After kOff{0, Actions::OK, Status::DONE};
constexpr After kOn{1, Actions::OK, Status::DONE};
constexpr After kOpened{1, Actions::UPDATE, Status::NEW};
// A window that ends for a user the device may hold leaves a DELETE row to be pushed. A row still
// in WAIT whose window has ended has nothing to remove from the device and is deleted at once,
// which the cases write as nullopt.
constexpr After kClosed{1, Actions::DELETE, Status::NEW};
constexpr After kWaiting{1, Actions::WAIT, Status::DONE};

// Both ends of the working hours belong to them: 09:00:00 and 18:00:00 grant, 08:59:59 and
// 18:00:01 revoke. Overnight hours such as 22:00;06:00 match no time at all, because no time is
// both after 22:00 and before 06:00. Hours that cannot be read neither grant nor, on a working
// day, revoke, but a day off revokes whatever the hours say. A window end that is no real date
// never expires: 29 February counts in 2020 and 2000, but not in 2023 or 1900.
const RuleCase kCases[] = {
    {"GrantedAtStartOnMonday", commercial(0), monday(9, 0, 0), kGranted},
    {"NotGrantedBeforeStart", commercial(0), monday(8, 59, 59), kOff},
    {"GrantedAtEnd", commercial(0), monday(18, 0, 0), kGranted},
    {"KeptAtEnd", commercial(1), monday(18, 0, 0), kOn},
    {"RevokedAfterEnd", commercial(1), monday(18, 0, 1), kRevoked},
    {"RevokedBeforeStart", commercial(1), monday(8, 59, 59), kRevoked},
    {"NotGrantedOnSaturdayNoon", commercial(0), kSaturdayNoon, kOff},
    {"RevokedOnSaturdayNoon", commercial(1), kSaturdayNoon, kRevoked},
    {"OvernightHoursNeverGranted", commercial(0, "1;2;3;4;5;6;7", "22:00;06:00"), monday(23, 0, 0), kOff},
    {"OvernightHoursRevokedAtNight", commercial(1, "1;2;3;4;5;6;7", "22:00;06:00"), monday(3, 0, 0), kRevoked},
    {"OvernightHoursRevokedAtNoon", commercial(1, "1;2;3;4;5;6;7", "22:00;06:00"), kMonday, kRevoked},
    {"EmptyDaysNeverGranted", commercial(0, ""), kMonday, kOff},
    {"EmptyDaysRevoked", commercial(1, ""), kMonday, kRevoked},
    {"UnreadableHoursNotGranted", commercial(0, "1", "9:00;18:00"), kMonday, kOff},
    {"HourOutOfRangeNotGranted", commercial(0, "1", "24:00;25:00"), kMonday, kOff},
    {"UnreadableStartNotRevokedOnWorkingDay", commercial(1, "1", "xx:00;18:00"), monday(19, 0, 0), kOn},
    {"EmptyHoursRevokedOnDayOff", commercial(1, "2;3", ""), kMonday, kRevoked},
    {"PendingDeleteTurnedIntoUpdate", commercial(0, "1", "09:00;18:00", Actions::DELETE, Status::NEW), monday(9, 0, 0),
     kGranted},
    {"SentRowGrantedRegardlessOfStatus", commercial(0, "1", "09:00;18:00", Actions::ADD, Status::SENT), kMonday,
     kGranted},
    {"ExpiredWaitingTemporaryDeleted", temporary("2023-12-30 10:00", "2023-12-31 23:59", Actions::WAIT), kMonday,
     std::nullopt},
    {"WaitingTemporaryJustExpired", temporary("2024-01-01 10:00", "2024-01-01 12:00", Actions::WAIT), monday(12, 0, 1),
     std::nullopt},
    {"WaitingTemporaryOpensAtStart", temporary("2024-01-01 12:00", "2024-01-02 12:00", Actions::WAIT), kMonday,
     kOpened},
    {"WaitingTemporaryOpenAtEnd", temporary("2024-01-01 10:00", "2024-01-01 12:00", Actions::WAIT), kMonday, kOpened},
    {"WaitingTemporaryNotYetOpen", temporary("2024-01-01 12:00:01", "2024-01-02 12:00", Actions::WAIT), kMonday,
     kWaiting},
    {"WaitingTemporaryWithUnreadableEndStays", temporary("", "2024-13-01 10:00", Actions::WAIT), kMonday, kWaiting},
    {"WaitingTemporaryWithImpossibleDateStays", temporary("2023-02-01 10:00", "2023-02-30 10:00", Actions::WAIT),
     kMonday, kWaiting},
    {"WaitingTemporaryEndingOnANonLeapTwentyNinthStays",
     temporary("2023-02-01 10:00", "2023-02-29 10:00", Actions::WAIT), kMonday, kWaiting},
    {"ExpiredWaitingTemporaryEndingOnALeapDayDeleted",
     temporary("2023-12-01 10:00", "2020-02-29 10:00", Actions::WAIT), kMonday, std::nullopt},
    {"ExpiredWaitingTemporaryEndingOnACenturyLeapDayDeleted",
     temporary("1999-12-01 10:00", "2000-02-29 10:00", Actions::WAIT), kMonday, std::nullopt},
    {"WaitingTemporaryEndingOnACenturyTwentyNinthStays",
     temporary("1900-02-01 10:00", "1900-02-29 10:00", Actions::WAIT), kMonday, kWaiting},
    {"WaitingTemporaryEndingOnThirtyFirstOfApril", temporary("2023-04-01 10:00", "2023-04-31 10:00", Actions::WAIT),
     kMonday, kWaiting},
    {"TemporaryClosedAfterWindow", temporary("2023-12-01 10:00", "2024-01-01 11:59:59", Actions::OK), kMonday,
     kClosed},
    {"TemporaryKeptAtEnd", temporary("2023-12-01 10:00", "2024-01-01 12:00", Actions::OK), kMonday, kOn},
    {"TemporaryWithEmptyEndKept", temporary("2023-12-01 10:00", "", Actions::OK), kMonday, kOn},
    {"SentTemporaryClosedRegardlessOfStatus",
     temporary("2023-12-01 10:00", "2023-12-02 10:00", Actions::OK, Status::SENT), kMonday, kClosed},
    {"NormalUserUntouched", normal_user(), kSaturdayNoon, kOn},
};

// HolidayRuleCases derives from this class, so both case tables go through the same check and
// differ only in what the database holds beforehand.
class ScheduleRuleCases : public DeviceFixture, public ::testing::WithParamInterface<RuleCase> {
 protected:
  // The user push step of a LifePulse at the case's time: the rules, then the push of what they marked.
  void check(const RuleCase& c) {
    add_user(c.user);
    // Must be set before the push, because the rules take their moment from the fixture's clock.
    now = c.now;
    const Bytes push = push_pending();
    const auto rows = users();
    // A deleted row must leave no trace on the link either, so the push has to be empty and not
    // carry a delete record.
    if (!c.after) {
      EXPECT_TRUE(rows.empty());
      EXPECT_TRUE(push.empty());
      return;
    }
    // An assertion that stops the case, since rows[0] is read right below.
    ASSERT_EQ(rows.size(), 1u);
    UserRecord expected = c.user;
    // The database gives the row id at insertion, so it is taken from the result. Apart from it
    // and the three fields set below, the row must equal the one that was stored, so a rule that
    // touches another column fails here.
    expected.row_id = rows[0].row_id;
    expected.whitelist = c.after->whitelist;
    expected.action = static_cast<std::int64_t>(c.after->action);
    // For example, commercial(0) on Monday at 09:00 expects kGranted: the row ends with whitelist
    // 1, UPDATE and SENT, and the push holds one record built from those new values. With kOff the
    // row keeps its status and the push is empty.
    const bool pushed = c.after->status == Status::NEW;
    expected.status = static_cast<std::int64_t>(pushed ? Status::SENT : c.after->status);
    EXPECT_EQ(rows[0], expected);
    EXPECT_EQ(push, pushed ? expected_push({expected}) : Bytes{});
  }
};

TEST_P(ScheduleRuleCases, AppliesAtBoundaries) { check(GetParam()); }

// The case name takes the place of gtest's index, so a failure reads like
// Rules/ScheduleRuleCases.AppliesAtBoundaries/RevokedAfterEnd.
INSTANTIATE_TEST_SUITE_P(Rules, ScheduleRuleCases, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<RuleCase>& info) { return std::string(info.param.name); });

const Clock::time_point kTuesdayNoon = local_time(2024, 1, 2, 12, 0, 0);

// Monday 1 January 2024 is a holiday: commercial users are off duty all day, as on a day that is not one of their
// working days, and back on duty the next working day. Other users do not mind holidays.
const RuleCase kHolidayCases[] = {
    {"RevokedOnAHolidayWeekday", commercial(1), kMonday, kRevoked},
    {"NotGrantedAtStartOnAHolidayWeekday", commercial(0), monday(9, 0, 0), kOff},
    {"GrantedTheWorkingDayAfter", commercial(0), local_time(2024, 1, 2, 9, 0, 0), kGranted},
    {"KeptTheWorkingDayAfter", commercial(1), kTuesdayNoon, kOn},
    {"WaitingTemporaryOpensOnAHoliday", temporary("2024-01-01 12:00", "2024-01-02 12:00", Actions::WAIT), kMonday,
     kOpened},
    {"NormalUserUntouchedOnAHoliday", normal_user(), kMonday, kOn},
};

// Inherits the fixture and its check but not the tests of the base suite, so kCases does not run
// again with the holiday in place.
class HolidayRuleCases : public ScheduleRuleCases {
 protected:
  void SetUp() override {
    // The base set-up goes first because the insert needs the database ready.
    ScheduleRuleCases::SetUp();
    // Written as YYYY-MM-DD, the same form as ScheduleNow's date text.
    db->execute("INSERT INTO holidays (date) VALUES ('2024-01-01')");
  }
};

TEST_P(HolidayRuleCases, CommercialUsersAreOffDuty) { check(GetParam()); }

INSTANTIATE_TEST_SUITE_P(Holidays, HolidayRuleCases, ::testing::ValuesIn(kHolidayCases),
                         [](const ::testing::TestParamInfo<RuleCase>& info) { return std::string(info.param.name); });

using ScheduleRulesTest = DeviceFixture;

// Through a holiday that follows a weekend, on the rules' own clock: switched off where the weekend begins, kept
// off through the holiday, and switched on at the start of the next working day.
TEST_F(ScheduleRulesTest, AHolidayKeepsCommercialUsersOffLikeAWeekend) {
  db->execute("INSERT INTO holidays (date) VALUES ('2024-01-01')");
  add_user(commercial(1));
  // One step of the timeline: moves the clock, runs the rules and the push, settles the row as a
  // confirmed one and returns its whitelist flag. The row carries over, so the calls below must
  // stay in time order.
  const auto whitelist_at = [&](Clock::time_point when) {
    now = when;
    push_pending();
    write_users(*db, kImei, "UPDATE device_users SET action = 0, status = 0 WHERE imei = ?1");  // the device confirms
    return users().at(0).whitelist;
  };
  // The user starts switched on, so the 1 here shows that Friday afternoon leaves him alone, and
  // the 0 on Saturday is a real revocation.
  EXPECT_EQ(whitelist_at(local_time(2023, 12, 29, 17, 0, 0)), 1) << "Friday";
  EXPECT_EQ(whitelist_at(local_time(2023, 12, 30, 0, 0, 0)), 0) << "Saturday";
  // On an ordinary Monday this very second grants, as GrantedAtStartOnMonday shows, so only the
  // holiday can keep the flag at 0.
  EXPECT_EQ(whitelist_at(monday(9, 0, 0)), 0) << "the holiday's start of work";
  EXPECT_EQ(whitelist_at(monday(17, 0, 0)), 0) << "the holiday's afternoon";
  EXPECT_EQ(whitelist_at(local_time(2024, 1, 2, 8, 59, 59)), 0) << "Tuesday before work";
  EXPECT_EQ(whitelist_at(local_time(2024, 1, 2, 9, 0, 0)), 1) << "Tuesday's start of work";
}

TEST_F(ScheduleRulesTest, NowTextsAreLocalWithIsoWeekday) {
  // 7 January 2024 is a Sunday, which tells the ISO weekday 7 from a count that starts the week
  // with Sunday as 0. The single-digit minute and second show the padding to two digits.
  const auto now = ScheduleNow::at(local_time(2024, 1, 7, 23, 5, 9));
  EXPECT_EQ(now.datetime, "2024-01-07 23:05:09");
  EXPECT_EQ(now.time, "23:05:09");
  EXPECT_EQ(now.weekday, "7");
  EXPECT_EQ(now.date, "2024-01-07");
  EXPECT_EQ(ScheduleNow::at(monday(0, 0, 0)).weekday, "1");
}

// Each rule finds its rows through an index of the users table instead of reading every row, and today's date
// among the holidays through their key.
TEST_F(ScheduleRulesTest, RulesSearchThroughAnIndex) {
  for (const auto& rule : schedule_rules(db->dialect(), kImei, ScheduleNow::at(kMonday))) {
    const std::string plan = query_plan(*db, rule.sql, rule.params);
    // An empty plan would give the two checks below nothing to find and let them pass.
    ASSERT_FALSE(plan.empty()) << rule.sql;
    EXPECT_FALSE(reads_whole(*db, plan, users::kTable)) << plan;
    EXPECT_FALSE(reads_whole(*db, plan, "holidays")) << plan;
  }
}

TEST_F(ScheduleRulesTest, RulesRunInOrderExpiredWaitingIsDeletedBeforeOpening) {
  // The start of this window has passed too, so its end is all that keeps the row from being
  // opened. Deleting expired rows first means the opening rule never meets it.
  add_user(temporary("2023-12-30 10:00", "2023-12-31 10:00", Actions::WAIT));
  UserRecord other = temporary("2023-12-31 10:00", "2024-01-02 10:00", Actions::WAIT);
  // temporary() puts its user in slot 2, so the second row needs a slot of its own.
  other.user_id = 3;
  add_user(other);
  now = kMonday;
  const Bytes push = push_pending();
  other.action = static_cast<std::int64_t>(Actions::UPDATE);
  EXPECT_EQ(push, expected_push({other}));
  ASSERT_EQ(users().size(), 1u);
  EXPECT_EQ(users()[0].user_id, 3);
}

}  // namespace
}  // namespace kestrin::testing
