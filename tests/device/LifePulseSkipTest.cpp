// A LifePulse skips the users-table statements that cannot find anything, and yet every change that makes a row
// NEW, from any path and at any moment, goes out with the next LifePulse. Real service, socket and database file.
#include <atomic>
#include <functional>
#include <mutex>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "common/Common.hpp"
#include "common/User.hpp"
#include "server/users/UsersTable.hpp"
#include "server/admin/AdminRequests.hpp"
#include "server/admin/ChangeJournal.hpp"
#include "support/FakeDevice.hpp"
#include "support/LocalTime.hpp"
#include "support/StoredUsers.hpp"
#include "support/TestService.hpp"
#include "support/TestUsers.hpp"

namespace kestrin::testing {
namespace {

constexpr const char* kImei = "350000000000041";

constexpr auto kNew = static_cast<std::int64_t>(Status::NEW);
constexpr auto kSent = static_cast<std::int64_t>(Status::SENT);
constexpr auto kDone = static_cast<std::int64_t>(Status::DONE);

UserRecord user(std::int64_t user_id, Actions action, std::int64_t status) {
  return test_user(user_id, fmt::format("{:010d}", 380000000 + user_id), action, static_cast<Status>(status));
}

// One record of a push as the device reads it: 0x01 add/update or 0x02 delete, and the user's index, whose three
// decimal digits fill the two half-bytes of byte 1 and the high half of byte 2.
struct Pushed {
  std::uint8_t kind;
  int user_id;
  bool operator==(const Pushed&) const = default;
};

std::vector<Pushed> records_of(const Bytes& push) {
  std::vector<Pushed> out;
  for (std::size_t at = 0; at + 11 <= push.size(); at += 11)
    out.push_back({push[at], (push[at + 1] >> 4) * 100 + (push[at + 1] & 0x0f) * 10 + (push[at + 2] >> 4)});
  return out;
}

class LifePulseSkipTest : public ::testing::Test {
 public:
  void SetUp() override {
    service.register_device(kImei);
    device = std::make_unique<FakeDevice>(service.device_port(), kImei);
    service.db().observe_statements([this](std::string_view sql) { observed(sql); });
  }
  void TearDown() override { service.db().observe_statements({}); }

  // The reply to one LifePulse.
  Bytes pulse() {
    device->life_pulse();
    const auto reply = device->receive();
    EXPECT_TRUE(reply.has_value());
    return reply.value_or(Bytes{});
  }

  // Pulses until nothing more goes out; the device confirms nothing, so this is for tables without NEW rows.
  void settle() {
    for (int i = 0; i < 3; ++i) pulse();
    ASSERT_EQ(pulse(), Bytes{0x00});
  }


  nlohmann::json admin(const std::string& action, nlohmann::json data = nlohmann::json::object()) {
    data["path"] = fmt::format("devices/{}/{}", kImei, action);
    return handler(data, service.db(), {"admin", admin::Role::administrator}, service.state());
  }

  // Stores the user as it is, as a device's or an earlier connection's work may have left it.
  void add(const UserRecord& u) { store_user(service.db(), kImei, u); }

  // Statements on the users table run while `during` does, by their text.
  std::vector<std::string> users_statements(const std::function<void()>& during) {
    {
      std::lock_guard lock(mutex);
      seen.clear();
    }
    during();
    std::lock_guard lock(mutex);
    return seen;
  }

  // Runs `write` once, on the thread and at the moment the first statement starting with `after` has ended.
  void inject_after(std::string after, std::function<void()> write) {
    std::lock_guard lock(mutex);
    inject_at = std::move(after);
    injection = std::move(write);
  }

  std::int64_t status_of(std::int64_t user_id) {
    return as_int(
        service.db().fetchone("SELECT status FROM " + users_of(kImei) + " WHERE user_id = ?", {user_id})->front());
  }

  std::atomic<Clock::time_point> now{local_time(2024, 1, 1, 8, 59, 0)};  // a Monday
  TestService service{[this] {
    TestService::Options options;
    options.now = [this] { return now.load(); };
    return options;
  }()};
  std::unique_ptr<FakeDevice> device;

 private:
  void observed(std::string_view sql) {
    std::function<void()> write;
    {
      std::lock_guard lock(mutex);
      if (sql.find(users::kTable) != std::string_view::npos) seen.emplace_back(sql);
      if (injection && sql.starts_with(inject_at)) write = std::exchange(injection, {});
    }
    if (write) write();
  }

  std::mutex mutex;
  std::vector<std::string> seen;
  std::string inject_at;
  std::function<void()> injection;
};

const std::string kStatusUpdate = "UPDATE devices SET connection = 1";
const std::string kReset = "UPDATE device_users SET status = ?2 WHERE imei = ?1 AND status = ?3";
const std::string kSelection = "SELECT row_id, user_id, phone";
const std::string kScheduleCheck = "SELECT 1 FROM device_users";

TEST_F(LifePulseSkipTest, SettledLifePulseRunsNoStatementOnTheUsersTable) {
  add(user(1, Actions::OK, kDone));
  settle();
  EXPECT_EQ(users_statements([&] { EXPECT_EQ(pulse(), Bytes{0x00}); }), std::vector<std::string>{});

  // A change that makes nothing NEW still has the next LifePulse look once, and the one after not at all.
  admin("update_user", nlohmann::json::parse(user(1, Actions::OK, kDone).to_json().dump()));
  const auto looked = users_statements([&] { EXPECT_EQ(pulse(), Bytes{0x00}); });
  ASSERT_EQ(looked.size(), 3u);
  EXPECT_EQ(looked[0], kReset);
  EXPECT_TRUE(looked[1].starts_with(kScheduleCheck));
  EXPECT_TRUE(looked[2].starts_with(kSelection));
  EXPECT_EQ(users_statements([&] { EXPECT_EQ(pulse(), Bytes{0x00}); }), std::vector<std::string>{});
}

TEST_F(LifePulseSkipTest, SettledTableWithScheduledUsersRunsOnlyTheRules) {
  UserRecord commercial = user(1, Actions::OK, kDone);
  commercial.user_type = static_cast<std::int64_t>(UserTypes::COMMERCIAL);
  commercial.whitelist = 0;
  commercial.working_days = "1;2;3;4;5";
  commercial.working_hours = "09:00;18:00";
  add(commercial);
  settle();
  const auto looked = users_statements([&] { EXPECT_EQ(pulse(), Bytes{0x00}); });
  ASSERT_EQ(looked.size(), 5u) << "the five rules";
  for (const auto& sql : looked) {
    EXPECT_FALSE(sql.starts_with(kSelection)) << sql;
    EXPECT_NE(sql, kReset);
  }

  // Nine o'clock: the grant rule changes the row, and the same LifePulse pushes it.
  now = local_time(2024, 1, 1, 9, 0, 0);
  EXPECT_EQ(records_of(pulse()), (std::vector<Pushed>{{0x01, 1}}));
}

// Each path that makes a row NEW, taken after the LifePulses found nothing to do; the next LifePulse pushes it.
struct NewRowCase {
  const char* name;
  std::vector<UserRecord> rows;  // stored before the device settles
  std::function<void(LifePulseSkipTest&)> write;
  std::vector<Pushed> pushed;
};

void PrintTo(const NewRowCase& c, std::ostream* out) { *out << c.name; }

class NewRowPaths : public LifePulseSkipTest, public ::testing::WithParamInterface<NewRowCase> {};

TEST_P(NewRowPaths, NextLifePulsePushesTheRow) {
  for (const auto& row : GetParam().rows) add(row);
  settle();
  GetParam().write(*this);
  EXPECT_EQ(records_of(pulse()), GetParam().pushed);
}

INSTANTIATE_TEST_SUITE_P(
    Paths, NewRowPaths,
    ::testing::Values(
        NewRowCase{"AdminAdd",
                   {},
                   [](auto& t) { t.admin("add_user", nlohmann::json::parse(user(7, Actions::OK, kDone).to_json().dump())); },
                   {{0x01, 7}}},
        NewRowCase{"AdminEdit",
                   {user(7, Actions::OK, kDone)},
                   [](auto& t) {
                     t.admin("edit_user", nlohmann::json::parse(user(7, Actions::UPDATE, kDone).to_json().dump()));
                   },
                   {{0x01, 7}}},
        NewRowCase{"AdminDelete",
                   {user(7, Actions::OK, kDone)},
                   [](auto& t) { t.admin("delete_user", {{"user_id", 7}}); },
                   {{0x02, 7}}},
        NewRowCase{"AdminImport",
                   {user(7, Actions::OK, kDone)},
                   [](auto& t) {
                     nlohmann::json users = nlohmann::json::array();
                     for (int id : {8, 9}) users.push_back(nlohmann::json::parse(user(id, Actions::OK, kDone).to_json().dump()));
                     t.admin("import_users", {{"users", users}});
                   },
                   {{0x01, 8}, {0x01, 9}}},
        // A row stored as SENT (not by this connection) is put back to NEW and sent.
        NewRowCase{"StoredAsSent", {}, [](auto& t) { t.add(user(7, Actions::ADD, kSent)); }, {{0x01, 7}}},
        // The device reports an index out of range for the first SENT row: it gets a free index and is NEW.
        NewRowCase{"DeviceIndexError",
                   {user(1, Actions::OK, kDone)},
                   [](auto& t) {
                     write_users(t.service.db(), kImei,
                                 "INSERT INTO device_users (imei, user_id, phone, action, status)"
                                 " VALUES (?1, 1000, '0123456789', 2, 2)");
                     t.device->send_hex(0x05, "04");
                     EXPECT_EQ(t.device->receive(), Bytes{0x00});
                   },
                   {{0x01, 2}}},
        NewRowCase{"WaitingTemporaryUserWhoseWindowOpens",
                   {},
                   [](auto& t) {
                     UserRecord temporary = user(7, Actions::WAIT, kDone);
                     temporary.user_type = static_cast<std::int64_t>(UserTypes::TEMPORARY);
                     temporary.temp_access_from = "2024-01-01 09:00";
                     temporary.temp_access_to = "2024-01-02 09:00";
                     t.add(temporary);
                     EXPECT_EQ(t.pulse(), Bytes{0x00});  // not yet
                     t.now = local_time(2024, 1, 1, 9, 0, 0);
                   },
                   {{0x01, 7}}}),
    [](const auto& info) { return std::string(info.param.name); });

// A push the device does not confirm goes out again at every LifePulse, and stops once it is confirmed.
TEST_F(LifePulseSkipTest, UnconfirmedPushIsSentAgainUntilConfirmed) {
  settle();
  add(user(7, Actions::ADD, kNew));
  for (int i = 0; i < 3; ++i) EXPECT_EQ(records_of(pulse()), (std::vector<Pushed>{{0x01, 7}})) << "push " << i;
  device->send_hex(0x01, fmt::format("04{}240101090000", user(7, Actions::ADD, kNew).phone));
  EXPECT_EQ(device->receive(), Bytes{0x00});
  EXPECT_EQ(status_of(7), kDone);
  EXPECT_EQ(pulse(), Bytes{0x00});
  EXPECT_EQ(users_statements([&] { EXPECT_EQ(pulse(), Bytes{0x00}); }), std::vector<std::string>{});
}

// An admin write that commits at a chosen point of a LifePulse in progress: the row goes out with this LifePulse
// when the selection comes after the write, else with the next one.
struct RaceCase {
  const char* name;
  std::string after;  // the statement of the LifePulse after which the write commits
  bool this_pulse;
};

void PrintTo(const RaceCase& c, std::ostream* out) { *out << c.name; }

class RacingWrites : public LifePulseSkipTest, public ::testing::WithParamInterface<RaceCase> {};

TEST_P(RacingWrites, RowIsPushedByThisOrTheNextLifePulse) {
  add(user(1, Actions::OK, kDone));
  settle();
  // A change that makes nothing NEW, so that this LifePulse runs every step on the users table.
  admin("update_user", nlohmann::json::parse(user(1, Actions::OK, kDone).to_json().dump()));
  inject_after(GetParam().after, [this] { add(user(7, Actions::ADD, kNew)); });
  const Bytes first = pulse();
  EXPECT_EQ(status_of(7), GetParam().this_pulse ? kSent : kNew);
  const std::vector<Pushed> expected{{0x01, 7}};
  if (GetParam().this_pulse) {
    EXPECT_EQ(records_of(first), expected);
  } else {
    EXPECT_EQ(first, Bytes{0x00});
    EXPECT_EQ(records_of(pulse()), expected);
  }
}

INSTANTIATE_TEST_SUITE_P(Moments, RacingWrites,
                         ::testing::Values(RaceCase{"AfterTheStatusUpdate", kStatusUpdate, true},
                                           RaceCase{"AfterTheReset", kReset, true},
                                           RaceCase{"AfterTheScheduleCheck", kScheduleCheck, true},
                                           RaceCase{"AfterTheSelectionFoundNothing", kSelection, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// The same race on a settled table: the write lands after the status update, before the LifePulse reads the
// change count, and this LifePulse already pushes it.
TEST_F(LifePulseSkipTest, WriteJustBeforeASettledLifePulseLooksIsPushedByIt) {
  settle();
  inject_after(kStatusUpdate, [this] { add(user(7, Actions::ADD, kNew)); });
  EXPECT_EQ(records_of(pulse()), (std::vector<Pushed>{{0x01, 7}}));
}

}  // namespace
}  // namespace kestrin::testing
