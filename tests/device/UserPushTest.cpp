// User push: selection of up to 23 NEW rows, exact push bytes, marking SENT, re-sending and the race with edits.
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "DeviceFixture.hpp"
#include "ExpectedPush.hpp"
#include "support/LocalTime.hpp"
#include "support/FakeDevice.hpp"
#include "support/LogCapture.hpp"
#include "support/TestService.hpp"
#include "support/TestUsers.hpp"
#include "common/Common.hpp"
#include "server/device/UserPush.hpp"
#include "server/users/UserStatements.hpp"

namespace kestrin::testing {
namespace {

// The phone is made from the slot and padded to ten digits, so slot 12 gets 0501000012 and every
// record can be traced back to its user.
UserRecord pending_user(std::int64_t user_id, Actions action = Actions::ADD) {
  UserRecord u = test_user(user_id, fmt::format("{:010d}", 501000000 + user_id), action, Status::NEW);
  u.left_attempts = 4;  // what is left differs from the daily count, so a push that swaps them shows
  return u;
}

class UserPushTest : public DeviceFixture {
 protected:
  // Adds slots first_id to last_id, both included, in rising order, and returns the rows as stored
  // so that a test can build the expected push from them.
  std::vector<UserRecord> add_pending(std::int64_t first_id, std::int64_t last_id) {
    std::vector<UserRecord> added;
    for (auto id = first_id; id <= last_id; ++id) {
      added.push_back(pending_user(id));
      add_user(added.back());
    }
    return added;
  }

  std::vector<std::int64_t> statuses() {
    std::vector<std::int64_t> out;
    for (const auto& u : users()) out.push_back(u.status);
    return out;
  }

  // write_users binds the IMEI as ?1, so the listed values begin at ?2, which is the status.
  void set_status(std::int64_t user_id, Status status, Actions action) {
    write_users(*db, kImei, "UPDATE device_users SET status = ?2, action = ?3 WHERE imei = ?1 AND user_id = ?4",
                {static_cast<std::int64_t>(status), static_cast<std::int64_t>(action), user_id});
  }

  // Runs a change to the device's users (named as imei = ?1).
  void change(const std::string& sql) { write_users(*db, kImei, sql); }

  // The operator's status line about users the service cannot push to this device.
  static DeviceMessage unsent_message(const std::string& ids) {
    return {"status_msg", std::string("Пристрій '") + kImei + "': користувачів з ID " + ids +
                              " не надіслано, їхні збережені дані не дають запису пристрою"};
  }
};

using users::kNew, users::kSent, users::kDone;

// Takes from up to but not including to, so slice(rows, 5, 28) gives 23 rows, the sixth to the
// twenty-eighth.
std::vector<UserRecord> slice(const std::vector<UserRecord>& rows, std::size_t from, std::size_t to) {
  return {rows.begin() + static_cast<std::ptrdiff_t>(from), rows.begin() + static_cast<std::ptrdiff_t>(to)};
}

TEST_F(UserPushTest, ThirtyNewUsersGoOutTwentyThreeAtATimeAndUnconfirmedOnesAgain) {
  const auto added = add_pending(1, 30);

  const Bytes first = process(0x00, kVoltage);
  // 23 records of 11 bytes each, with no header around them.
  EXPECT_EQ(first.size(), 253u);
  EXPECT_EQ(first, expected_push(slice(added, 0, 23)));
  std::vector<std::int64_t> expected(30, kNew);
  std::fill(expected.begin(), expected.begin() + 23, kSent);
  EXPECT_EQ(statuses(), expected);

  for (std::int64_t id = 1; id <= 5; ++id) set_status(id, Status::DONE, Actions::OK);
  // The second LifePulse first turns the 18 unconfirmed rows, 6 to 23, back to NEW. With rows 24
  // to 30 that makes 25 candidates, of which the lowest 23, rows 6 to 28, go out, and 29 and 30
  // wait for the next pulse.
  const Bytes second = process(0x00, kVoltage);
  EXPECT_EQ(second, expected_push(slice(added, 5, 28)));
  std::fill(expected.begin(), expected.begin() + 5, kDone);
  std::fill(expected.begin() + 5, expected.begin() + 28, kSent);
  EXPECT_EQ(statuses(), expected);
}

TEST_F(UserPushTest, OneUserMakesAnElevenBytePushAndIsMarkedSent) {
  const auto added = add_pending(7, 7);
  // After the action byte come the 20 digits of the user text, two to a byte: slot 007, phone
  // 0501000007, 005 activations a day, 004 left and 1 for allowed.
  EXPECT_EQ(process(0x00, kVoltage), (Bytes{0x01, 0x00, 0x70, 0x50, 0x10, 0x00, 0x00, 0x70, 0x05, 0x00, 0x41}));
  EXPECT_EQ(statuses(), std::vector<std::int64_t>{kSent});
}

TEST_F(UserPushTest, NothingPendingGetsThePlainReply) {
  UserRecord done = pending_user(1, Actions::OK);
  done.status = kDone;
  add_user(done);
  // An empty push is how the push step says it has nothing to send; the LifePulse then answers
  // with the plain 0x00.
  EXPECT_TRUE(push_pending().empty());
  EXPECT_EQ(process(0x00, kVoltage), Bytes{0x00});
  EXPECT_EQ(statuses(), std::vector<std::int64_t>{kDone});
}

TEST_F(UserPushTest, SentRowsBecomeNewAgain) {
  add_pending(1, 3);
  set_status(1, Status::SENT, Actions::ADD);
  set_status(2, Status::DONE, Actions::OK);
  // Row 1 is SENT, row 2 DONE and row 3 was never sent. Only the first may change, because
  // resetting a confirmed row would send it again.
  reset_sent_users(*device, device->users_changes.load());
  EXPECT_EQ(statuses(), (std::vector<std::int64_t>{kNew, kDone, kNew}));
}

TEST_F(UserPushTest, DeleteAndWaitingRowsGoOutAsDeleteRecords) {
  const std::vector<UserRecord> rows{pending_user(123, Actions::DELETE), pending_user(5, Actions::WAIT),
                                     pending_user(6, Actions::UPDATE)};
  for (const auto& row : rows) add_user(row);
  const Bytes body = process(0x00, kVoltage);
  EXPECT_EQ(body, expected_push(rows));
  // A delete record carries only the slot, here 123. The digits for the phone, the counts and the
  // flag are zeros, although the row still holds them.
  EXPECT_EQ(Bytes(body.begin(), body.begin() + 11), (Bytes{0x02, 0x12, 0x30, 0, 0, 0, 0, 0, 0, 0, 0}));
}

TEST_F(UserPushTest, CommandInFlightStillResetsSentRowsButRunsNoRuleAndPushesNothing) {
  add_pending(1, 2);
  set_status(1, Status::SENT, Actions::ADD);
  UserRecord off_duty = pending_user(3, Actions::OK);  // on duty now: the grant rule would flip it
  off_duty.user_type = static_cast<std::int64_t>(UserTypes::COMMERCIAL);
  off_duty.whitelist = 0;
  off_duty.working_days = "1";
  off_duty.working_hours = "09:00;18:00";
  off_duty.status = kDone;
  add_user(off_duty);
  // Monday noon lies within the user's day and hours, so the grant rule would raise his whitelist
  // if it ran.
  now = local_time(2024, 1, 1, 12, 0, 0);
  device->message = Command{"09", "", 3};

  // The reply to this LifePulse is the command itself, which leaves no room for a push, so the
  // rows wait as NEW.
  EXPECT_EQ(process(0x00, kVoltage), Bytes{0x09});
  EXPECT_EQ(statuses(), (std::vector<std::int64_t>{kNew, kNew, kDone}));
  EXPECT_EQ(users().back().whitelist, 0);
}

TEST_F(UserPushTest, SelectionGivesAtMostTwentyThreeLowestRowIdsFirst) {
  // Slots start at 101 so that they differ from the row ids, which count from 1 in a new table.
  add_pending(101, 130);
  const auto selected = select_pending_users(*device);
  ASSERT_EQ(selected.size(), 23u);
  for (std::size_t i = 0; i < selected.size(); ++i) {
    EXPECT_EQ(selected[i].user.user_id, static_cast<std::int64_t>(101 + i));
    EXPECT_EQ(selected[i].user.phone, pending_user(101 + static_cast<std::int64_t>(i)).phone);
  }
  EXPECT_EQ(statuses(), std::vector<std::int64_t>(30, kNew));  // selecting marks nothing
}

// An admin edit that lands between the selection and the marking keeps its row NEW, so it goes out next time.
TEST_F(UserPushTest, EditBetweenSelectionAndMarkingIsNotLost) {
  const auto added = add_pending(1, 5);
  const auto selected = select_pending_users(*device);
  // Each edit tests one way for a row to change after selection: another phone, another action, a
  // deleted row replaced by an equal one, and a note that is not part of the device record.
  change("UPDATE device_users SET phone = '0999999999', status = 1 WHERE imei = ?1 AND user_id = 2");
  change("UPDATE device_users SET action = 3, status = 1 WHERE imei = ?1 AND user_id = 3");
  change("DELETE FROM device_users WHERE imei = ?1 AND user_id = 4");
  add_user(pending_user(4));
  change("UPDATE device_users SET note_1 = 'renamed', status = 1 WHERE imei = ?1 AND user_id = 5");
  // Sends what was selected and not what the table holds by now, so the bytes match the rows as
  // first added. A row may be marked SENT only if it still gives the record that went out.
  const Bytes body = push_selected(*device, selected);
  EXPECT_EQ(body, expected_push(added));

  const auto rows = users();
  ASSERT_EQ(rows.size(), 5u);
  EXPECT_EQ(rows[0].status, kSent);
  EXPECT_EQ(rows[1].status, kNew);
  EXPECT_EQ(rows[2].status, kNew);
  EXPECT_EQ(rows[3].status, kSent);  // a note alone does not change the record the device got
  // Slot 4 now comes last because its replacement got a new row id. It holds the same values as
  // the deleted row, so the row id is what tells them apart.
  EXPECT_EQ(rows[4].user_id, 4);
  EXPECT_EQ(rows[4].status, kNew);  // a new row for the same user_id

  // The rows left NEW go out next with their current values, so the device gets the edited phone
  // and action.
  EXPECT_EQ(push_pending(), expected_push({rows[1], rows[2], rows[4]}));
}

TEST_F(UserPushTest, RowsThatCannotBePackedAreSkippedWithOneWarning) {
  std::vector<UserRecord> good;
  // Of 27 rows four cannot be packed, which leaves exactly 23 good ones. They fill a whole push,
  // so skipped rows take up none of its places.
  for (std::int64_t id = 1; id <= 27; ++id) {
    UserRecord u = pending_user(id);
    if (id == 2) u.phone = "12345";
    if (id == 5) u.daily_attempts = 1000;
    // A slot has three digits in the record, so 999 is the highest that fits. The same limit stops
    // the daily count of 1000 above.
    if (id == 7) u.user_id = 1000;
    // Ten characters long, so the length alone would not give it away.
    if (id == 8) u.phone = "not a phon";
    if (id == 9) {
      u.action = static_cast<std::int64_t>(Actions::DELETE);
      u.phone = "x";  // a delete record needs only the index
    }
    add_user(u);
    if (id != 2 && id != 5 && id != 7 && id != 8) good.push_back(u);
  }
  add_user(pending_user(28));
  state.messenger.register_("GUI");  // the operator's queue, as the service's first message to the operator made it

  LogCapture capture;
  const Bytes body = push_pending();
  EXPECT_EQ(body, expected_push(slice(good, 0, 23)));
  EXPECT_EQ(capture.count(spdlog::level::warn), 1u);
  // The pattern sits in a variable and is not known at compile time, hence fmt::runtime where it
  // is used.
  const std::string row = " (user_id {}, phone '{}', daily_attempts {}, left_attempts 4, whitelist 1, action 1)";
  EXPECT_TRUE(capture.contains(
      spdlog::level::warn,
      std::string(kImei) + " | Users not sent, their stored values do not give a device record: row_id 2" +
          fmt::format(fmt::runtime(row), 2, "12345", 5) + "; row_id 5" +
          fmt::format(fmt::runtime(row), 5, pending_user(5).phone, 1000) + "; row_id 7" +
          fmt::format(fmt::runtime(row), 1000, pending_user(7).phone, 5) + "; row_id 8" +
          fmt::format(fmt::runtime(row), 8, "not a phon", 5)));
  // The operator sees slots and the log sees row ids, so the row with row_id 7 is named 1000 here.
  EXPECT_EQ(gui_messages(), std::vector<DeviceMessage>{unsent_message("2, 5, 1000, 8")});

  const auto rows = users();
  for (const auto& u : rows) {
    // Compared by row id, because row 7 has 1000 as its slot. Row 28 is good but stays NEW, since
    // the push was already full.
    const bool bad = u.row_id == 2 || u.row_id == 5 || u.row_id == 7 || u.row_id == 8;
    EXPECT_EQ(u.status, bad || u.row_id == 28 ? kNew : kSent) << "row " << u.row_id;
  }
}

TEST_F(UserPushTest, RowWithTextIndexIsNamedAndSkipped) {
  // Inserted with plain SQL because UserRecord holds the slot as a number. The counts left out
  // here show up as 0 in the warning.
  change("INSERT INTO device_users (imei, user_id, phone, action, status) VALUES (?1, 'abc', '0123456789', 1, 1)");
  add_user(pending_user(3));
  LogCapture capture;
  EXPECT_EQ(push_pending(), expected_push({pending_user(3)}));
  EXPECT_TRUE(capture.contains(spdlog::level::warn,
                               std::string(kImei) +
                                   " | Users not sent, their stored values do not give a device record: row_id 1"
                                   " (user_id 'abc', phone '0123456789', daily_attempts 0, left_attempts 0,"
                                   " whitelist 0, action 1)"));
  EXPECT_EQ(gui_messages(), std::vector<DeviceMessage>{unsent_message("abc")});
}

// A row that gives no device record stays NEW and is met at every LifePulse: it is reported, in the log and to the
// operator, once per connection, and again only when the set of such rows changes.
TEST_F(UserPushTest, UnpackableRowsAreReportedOncePerConnectionAndWhenTheyChange) {
  const auto count_reports = [](const LogCapture& capture) {
    std::size_t reports = 0;
    for (const auto& line : capture.lines())
      if (line.level == spdlog::level::warn && line.text.find("Users not sent") != std::string::npos) ++reports;
    return reports;
  };
  change("INSERT INTO device_users (imei, user_id, phone, action, status) VALUES (?1, 'abc', '0123456789', 1, 1)");
  LogCapture capture;
  // The bad row stays NEW, yet each reply is the plain one: a push without any usable record
  // counts as no push.
  for (int pulse = 0; pulse < 3; ++pulse) EXPECT_TRUE(process(0x00, kVoltage) == Bytes{0x00});
  EXPECT_EQ(count_reports(capture), 1u);
  EXPECT_EQ(gui_messages(), std::vector<DeviceMessage>{unsent_message("abc")});

  change("INSERT INTO device_users (imei, user_id, phone, action, status) VALUES (?1, 'xyz', '0123456789', 1, 1)");
  for (int pulse = 0; pulse < 3; ++pulse) process(0x00, kVoltage);
  EXPECT_EQ(count_reports(capture), 2u);
  // The new report names the whole set and not just the row that joined it. The first message is
  // not listed again, so gui_messages() gives only what came since its last call.
  EXPECT_EQ(gui_messages(), std::vector<DeviceMessage>{unsent_message("abc, xyz")});

  // Shares the database and the service state with the first connection. That it reports the
  // unchanged set again shows that the memory of what was reported belongs to the connection.
  TRAVIK next_connection(kImei, device->row_id, *db, state, [this] { return now; });
  // Called directly, because process() would go through the fixture's own device.
  for (int pulse = 0; pulse < 3; ++pulse) push_pending_users(next_connection, next_connection.users_changes.load());
  EXPECT_EQ(count_reports(capture), 3u);
  EXPECT_EQ(gui_messages(), std::vector<DeviceMessage>{unsent_message("abc, xyz")});
}

// The road of a user change over a real device link: NEW row -> LifePulse -> push -> event 04 -> DONE.
TEST(UserPushRoad, UserChangeReachesTheDeviceAndIsConfirmed) {
  constexpr const char* kImei = "350000000000002";
  TestService service;
  service.register_device(kImei);
  const UserRecord user = pending_user(12);
  store_user(service.db(), kImei, user);
  // Reads the row afresh at each call, so the same lambda shows it after the push and after the
  // confirmation. The device has one user, so the first row is the right one.
  const auto state = [&] {
    const auto row = service.db().fetchone("SELECT action, status FROM " + users_of(kImei));
    return std::pair{as_int(row->at(0)), as_int(row->at(1))};
  };

  FakeDevice device(service.device_port(), kImei);
  device.life_pulse();
  EXPECT_EQ(device.receive(), expected_push({user}));
  EXPECT_EQ(state(), (std::pair{static_cast<std::int64_t>(Actions::ADD), kSent}));

  // The confirmation names the user by phone and not by slot, so the service has to find the row
  // through the phone.
  device.send_hex(0x01, "04" + user.phone + "240101120000");
  EXPECT_EQ(device.receive(), Bytes{0x00});
  EXPECT_EQ(state(), (std::pair{static_cast<std::int64_t>(Actions::OK), kDone}));

  // A confirmed row must not go out again, so the next LifePulse gets the plain reply.
  device.life_pulse();
  EXPECT_EQ(device.receive(), Bytes{0x00});
}

}  // namespace
}  // namespace kestrin::testing
