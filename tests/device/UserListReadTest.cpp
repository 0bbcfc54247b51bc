// The first read of a newly registered device's user list, on a real SQLite file: no slot is proposed before it, the
// service starts it at the device's first connection, and changes queued before it survive it and go out after it.
#include <algorithm>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "DeviceFixture.hpp"
#include "support/TestUsers.hpp"
#include "common/Common.hpp"
#include "server/admin/DeviceHandlers.hpp"
#include "server/device/CommandDelivery.hpp"
#include "server/device/CommandStore.hpp"
#include "server/users/UserLists.hpp"
#include "server/users/UserSlots.hpp"
#include "server/users/UserStatements.hpp"

namespace kestrin::testing {
namespace {

using users::kAdd, users::kDelete, users::kWait, users::kNew, users::kSent, users::kDone;

const Bytes kOk{0x00};

// The 20-character user text of the device link; the phone is made of the slot.
std::string record(std::int64_t id) { return fmt::format("{:03d}{:010d}{:03d}{:03d}1", id, 509000000 + id, 5, 5); }

std::string phone_of(std::int64_t id) { return fmt::format("{:010d}", 509000000 + id); }

class UserListReadTest : public DeviceFixture {
 protected:
  // The device is registered through the service, as an operator registers a new gate.
  void SetUp() override {
    DeviceFixture::SetUp();
    db->execute("DELETE FROM devices");
    admin::handle_device_create(kImei, {{"name", "gate"}}, *db);
    connect();
  }

  // A new connection of the device, admitted as the service admits it.
  void connect() {
    device = std::make_unique<TRAVIK>(kImei, TRAVIK::get_row_id(kImei, *db), *db, state, [this] { return now; });
    take_at_admission(*device);
  }

  // The device answers the read with its users in slots first..last; the LifePulse after it reconciles them, and
  // its reply is returned.
  Bytes answer_read(std::int64_t first, std::int64_t last) {
    std::string frame;
    for (std::int64_t id = first; id <= last; ++id) frame += record(id);
    EXPECT_EQ(process(0x04, frame), kOk);
    return process(0x00, kVoltage);
  }


  // The stored commands of the device: code and status word.
  std::vector<std::pair<std::string, std::string>> commands() {
    std::vector<std::pair<std::string, std::string>> out;
    for (const DbRow& row : device_commands(*db, kImei))
      out.emplace_back(as_text(row[1]), std::string(status_word(as_int(row[3]))));
    return out;
  }

  UserRecord at(std::int64_t user_id) {
    for (const UserRecord& u : users())
      if (u.user_id == user_id) return u;
    ADD_FAILURE() << "no user in slot " << user_id;
    return {};
  }
};

TEST_F(UserListReadTest, ANewDeviceIsUnreadUntilItsListIsUploaded) {
  EXPECT_FALSE(users::list_read(*db, kImei));
  answer_read(1, 5);
  EXPECT_TRUE(users::list_read(*db, kImei));
  EXPECT_EQ(lowest_free_slot(*db, kImei), 6);
}

TEST_F(UserListReadTest, TheFirstConnectionReadsTheListBeforeAnythingElse) {
  ASSERT_TRUE(device->message.has_value()) << "the read is the first command of the connection";
  EXPECT_EQ(device->message->command, "04");
  EXPECT_EQ(commands(), (std::vector<std::pair<std::string, std::string>>{{"04", "waiting"}}))
      << "the operator sees the read in the command history";
  EXPECT_EQ(process(0x00, kVoltage), TRAVIK::pack_data("04"));

  EXPECT_EQ(answer_read(1, 5), kOk);
  EXPECT_EQ(users().size(), 5u);
  for (const UserRecord& u : users()) {
    EXPECT_EQ(u.phone, phone_of(u.user_id));
    EXPECT_EQ(u.action, users::kOk);
    EXPECT_EQ(u.status, kDone);
  }
  EXPECT_EQ(commands(), (std::vector<std::pair<std::string, std::string>>{{"04", "done"}}));
  const std::vector<DeviceMessage> told = gui_messages();
  ASSERT_FALSE(told.empty());
  EXPECT_EQ(told.back(), (DeviceMessage{"info_msg", std::string("Користувачів пристрою ") + kImei + " синхронізовано"}));

  connect();
  EXPECT_FALSE(device->message.has_value()) << "a read list is not read again at the next connection";
}

TEST_F(UserListReadTest, AReadPutBackByAnEndedConnectionIsNotQueuedTwice) {
  put_back(*device);
  connect();
  ASSERT_TRUE(device->message.has_value());
  EXPECT_EQ(device->message->command, "04");
  EXPECT_FALSE(state.messenger.has_message(kImei));
  EXPECT_EQ(commands().size(), 1u);
}

TEST_F(UserListReadTest, ChangesQueuedBeforeTheFirstReadSurviveItAndGoOutAfterIt) {
  add_user(test_user(2, "0502000000", Actions::ADD, Status::NEW));     // a slot the device holds: the operator's
  add_user(test_user(3, phone_of(3), Actions::DELETE, Status::NEW));   // to be deleted from the device
  add_user(test_user(7, "0507000000", Actions::ADD, Status::NEW));     // a slot the device does not hold
  UserRecord waiting = test_user(9, "0509000000", Actions::WAIT, Status::DONE);
  waiting.user_type = static_cast<std::int64_t>(UserTypes::TEMPORARY);
  add_user(waiting);                                                   // off the device until its window opens
  add_user(test_user(8, "0508000000", Actions::OK, Status::DONE));     // not on the device: the device wins

  EXPECT_EQ(process(0x00, kVoltage), TRAVIK::pack_data("04")) << "nothing is pushed before the read";
  for (const UserRecord& u : users()) EXPECT_NE(u.status, kSent) << u.user_id;

  const Bytes reply = answer_read(1, 5);
  EXPECT_NE(reply, kOk) << "the kept changes are pushed at the LifePulse that ends the read";
  EXPECT_EQ(at(2).phone, "0502000000");
  EXPECT_EQ((std::pair{at(2).action, at(2).status}), (std::pair{kAdd, kSent}));
  EXPECT_EQ((std::pair{at(3).action, at(3).status}), (std::pair{kDelete, kSent}));
  EXPECT_EQ((std::pair{at(7).action, at(7).status}), (std::pair{kAdd, kSent}));
  EXPECT_EQ((std::pair{at(9).action, at(9).status}), (std::pair{kWait, kDone}));
  for (const std::int64_t id : {1, 4, 5}) {
    EXPECT_EQ(at(id).phone, phone_of(id));
    EXPECT_EQ((std::pair{at(id).action, at(id).status}), (std::pair{users::kOk, kDone}));
  }
  std::vector<std::int64_t> slots;
  for (const UserRecord& u : users()) slots.push_back(u.user_id);
  std::sort(slots.begin(), slots.end());
  EXPECT_EQ(slots, (std::vector<std::int64_t>{1, 2, 3, 4, 5, 7, 9}));
}

TEST_F(UserListReadTest, AReadListIsReplacedWholeByTheNextRead) {
  answer_read(1, 5);
  add_user(test_user(7, "0507000000", Actions::ADD, Status::NEW));
  device->message = Command{"04"};
  answer_read(1, 2);
  std::vector<std::int64_t> slots;
  for (const UserRecord& u : users()) slots.push_back(u.user_id);
  EXPECT_EQ(slots, (std::vector<std::int64_t>{1, 2})) << "after the first read the device's list wins, as before";
}

// A device whose database row comes from before the marks (here: written straight into the table, as an earlier
// version did) has its list kept by the service: it is neither read again nor refused slots.
TEST_F(UserListReadTest, ADeviceFromBeforeTheMarksCountsAsRead) {
  const std::string earlier = "350000000000002";
  db->execute("INSERT INTO devices (IMEI, name) VALUES (?, 'old gate')", {earlier});
  store_user(*db, earlier, test_user(1, "0501000000", Actions::ADD, Status::NEW));
  EXPECT_TRUE(users::list_read(*db, earlier));
  EXPECT_EQ(lowest_free_slot(*db, earlier), 2);
  TRAVIK old(earlier, TRAVIK::get_row_id(earlier, *db), *db, state, [this] { return now; });
  take_at_admission(old);
  EXPECT_FALSE(old.message.has_value());
}

}  // namespace
}  // namespace kestrin::testing
