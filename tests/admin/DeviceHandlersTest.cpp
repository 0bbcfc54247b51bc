// Device handlers: register, rename, delete, and queueing a command.
#include <fstream>

#include "AdminFixture.hpp"
#include "support/LogCapture.hpp"

namespace kestrin::testing {
namespace {

class DeviceHandlers : public AdminFixture {};

TEST_F(DeviceHandlers, RegisteringANewDeviceAnswersTheDeviceListWithItsRow) {
  const std::string imei = fresh_imei();
  const json response = ask({{"path", "devices/" + imei + "/create"}, {"name", "Північні ворота"}});
  ASSERT_EQ(response.size(), 1u);
  const json& row = response.at("deviceList").at(0);
  EXPECT_EQ(row, json({1, imei, "Північні ворота", 0, "0.0", "0.0", nullptr}));
  EXPECT_EQ(users_of(imei), json::array());
}

TEST_F(DeviceHandlers, RegisteringWithoutANameGivesAnEmptyName) {
  const std::string imei = fresh_imei();
  EXPECT_EQ(ask({{"path", "devices/" + imei + "/create"}})["deviceList"][0][2], "");
}

TEST_F(DeviceHandlers, RegisteringAnExistingImeiIsRefusedAndChangesNothing) {
  const std::string imei = register_device(fresh_imei(), "first");
  EXPECT_EQ(ask({{"path", "devices/" + imei + "/create"}, {"name", "second"}}),
            json({{"info_msg", "Вказаний IMEI вже існує"}}));
  const json list = ask({{"path", "devices"}})["deviceList"];
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0][2], "first");
}

TEST_F(DeviceHandlers, RegisteringAgainAfterDeleteGivesEmptyUsersButKeepsTheEventLog) {
  const std::string imei = register_device();
  ask(with_path(user(3, "0501234567"), "devices/" + imei + "/add_user"));
  std::ofstream(event_log_path(imei), std::ios::binary) << "2024-01-02 03:04:05,0501234567,Відкрито\r\n";
  EXPECT_EQ(ask({{"path", "devices/" + imei + "/delete"}}), json({{"deviceList", json::array()}}));
  EXPECT_THROW(ask({{"path", "devices/" + imei}}), DatabaseError);  // the users table went with it
  register_device(imei);
  EXPECT_EQ(users_of(imei), json::array());
  EXPECT_EQ(ask({{"path", "devices/" + imei + "/events"}})["events_" + imei],
            json::parse(R"([[1, "2024-01-02 03:04:05", "0501234567", "Відкрито"]])"));
}

TEST_F(DeviceHandlers, RenameSetsTheNameAsReceived) {
  const std::string imei = register_device();
  const json list = ask({{"path", "devices/" + imei + "/rename"}, {"new_name", " Ворота №2 "}})["deviceList"];
  EXPECT_EQ(list[0][2], " Ворота №2 ");
}

TEST_F(DeviceHandlers, DeleteLeavesOtherDevicesAndQueuedCommands) {
  const std::string gone = register_device();
  const std::string kept = register_device();
  ask({{"path", "devices/" + gone + "/send_command"}, {"command", "05"}});
  const json list = ask({{"path", "devices/" + gone + "/delete"}})["deviceList"];
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0][1], kept);
  EXPECT_TRUE(messenger.has_message(gone));
}

TEST_F(DeviceHandlers, SendCommandQueuesItWithThreeAttempts) {
  const std::string imei = register_device();
  EXPECT_EQ(ask({{"path", "devices/" + imei + "/send_command"}, {"command", "0a"}, {"payload", "AT+CSQ\r\n"}}),
            json({{"status_msg", "Надсилання команди '0a' пристрою " + imei + "..."}}));
  ask({{"path", "devices/" + imei + "/send_command"}, {"command", "09"}});
  EXPECT_EQ(messenger.pop_left(imei), QueueRecord(Command{"0a", "AT+CSQ\r\n", 3}));
  EXPECT_EQ(messenger.pop_left(imei), QueueRecord(Command{"09", "", 3}));
}

TEST_F(DeviceHandlers, SendCommandToAnUnknownDeviceStillQueuesIt) {
  const std::string imei = fresh_imei();
  EXPECT_TRUE(ask({{"path", "devices/" + imei + "/send_command"}, {"command", "06"}}).contains("status_msg"));
  EXPECT_TRUE(messenger.has_message(imei));
}

}  // namespace
}  // namespace kestrin::testing
