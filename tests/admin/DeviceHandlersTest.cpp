// Device handlers: register, rename, delete (with the device's commands), and queueing a command.
#include <fstream>

#include "AdminFixture.hpp"
#include "support/LogCapture.hpp"

namespace kestrin::testing {
namespace {

// Checks the device requests by their answers and by what they leave behind in the database, the
// messenger's queue and the event log file. Requests go through `ask`; a test then looks at the
// device list, the command history or the queue directly. Positions in the rows are part of the
// contract: column 1 of a device is its IMEI and column 2 its name, while command history runs
// newest first and the queue oldest first.
class DeviceHandlers : public AdminFixture {};

TEST_F(DeviceHandlers, RegisteringANewDeviceAnswersTheDeviceListWithItsRow) {
  const std::string imei = fresh_imei();
  const json response = ask({{"path", "devices/" + imei + "/create"}, {"name", "Північні ворота"}});
  // The device list must be the whole answer, with no message beside it.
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
  // The refusal is the whole answer too: no device list comes with it, so the test asks for the
  // list separately.
  EXPECT_EQ(ask({{"path", "devices/" + imei + "/create"}, {"name", "second"}}),
            json({{"info_msg", "Вказаний IMEI вже існує"}}));
  const json list = ask({{"path", "devices"}})["deviceList"];
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0][2], "first");
}

TEST_F(DeviceHandlers, RegisteringAgainAfterDeleteGivesEmptyUsersButKeepsTheEventLog) {
  const std::string imei = register_device();
  ask(with_path(user(3, "0501234567"), "devices/" + imei + "/add_user"));
  // Writes the log file directly, in place of a device reporting an event. The log lives outside
  // the database, which is why it outlasts the delete; its line later reads back as row 1, split
  // at the commas and without the line end.
  std::ofstream(event_log_path(imei), std::ios::binary) << "2024-01-02 03:04:05,0501234567,Відкрито\r\n";
  EXPECT_EQ(ask({{"path", "devices/" + imei + "/delete"}}), json({{"deviceList", json::array()}}));
  EXPECT_EQ(users_of(imei), json::array()) << "the users went with the device";
  register_device(imei);
  // Checked again after the new registration, so that the user added before the delete does not
  // come back with the same IMEI.
  EXPECT_EQ(users_of(imei), json::array());
  EXPECT_EQ(ask({{"path", "devices/" + imei + "/events"}})["events_" + imei],
            json::parse(R"([[1, "2024-01-02 03:04:05", "0501234567", "Відкрито"]])"));
}

TEST_F(DeviceHandlers, RenameSetsTheNameAsReceived) {
  const std::string imei = register_device();
  // The spaces at both ends are there to show that the name is not trimmed.
  const json list = ask({{"path", "devices/" + imei + "/rename"}, {"new_name", " Ворота №2 "}}).at("deviceList");
  EXPECT_EQ(list.at(0).at(2), " Ворота №2 ");
}

TEST_F(DeviceHandlers, DeleteTakesTheDevicesCommandsAndLeavesOtherDevicesAndTheirs) {
  const std::string gone = register_device();
  const std::string kept = register_device();
  // Both devices get a command, so a delete that reached too far would show in the queue, the
  // command table and the details table alike.
  ask({{"path", "devices/" + gone + "/send_command"}, {"command", "05"}});
  ask({{"path", "devices/" + kept + "/send_command"}, {"command", "09"}});
  const json list = ask({{"path", "devices/" + gone + "/delete"}})["deviceList"];
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0][1], kept);
  EXPECT_FALSE(state.messenger.has_message(gone));
  EXPECT_TRUE(state.messenger.has_message(kept));
  EXPECT_EQ(db->fetchall("SELECT command FROM admin_commands"), std::vector<DbRow>{{std::string("09")}});
  EXPECT_EQ(db->fetchone("SELECT COUNT(*) FROM admin_command_details"), (DbRow{std::int64_t{1}}));
}

TEST_F(DeviceHandlers, SendCommandStoresItAndQueuesItWithThreeAttempts) {
  const std::string imei = register_device();
  EXPECT_EQ(ask({{"path", "devices/" + imei + "/send_command"}, {"command", "0a"}, {"payload", "AT+CSQ\r\n"}}),
            json({{"status_msg", "Надсилання команди '0a' пристрою " + imei + "..."}}));
  ask({{"path", "devices/" + imei + "/send_command"}, {"command", "09"}});
  const json history = ask({{"path", "devices/" + imei + "/commands"}})["commands_" + imei];
  ASSERT_EQ(history.size(), 2u);
  // Newest first, the command sent first is at index 1, although it leaves the queue first.
  const std::int64_t first = history[1][0];
  // The queue record carries the code, the payload, three attempts and the history row's id, which
  // ties the queued command to its stored row.
  EXPECT_EQ(state.messenger.pop_left(imei), QueueRecord(Command{"0a", "AT+CSQ\r\n", 3, first}));
  EXPECT_EQ(state.messenger.pop_left(imei), QueueRecord(Command{"09", "", 3, history[0][0].get<std::int64_t>()}));
  EXPECT_EQ(history[1][1], "0a");
  EXPECT_EQ(history[1][2], "AT+CSQ\r\n");
  EXPECT_EQ(history[1][3], "waiting");
  EXPECT_EQ(history[1][4], 0);
  EXPECT_EQ(history[1][5], "");
  EXPECT_EQ(history[1][6].get<std::string>().size(), 19u);  // "%Y-%m-%d %H:%M:%S"
  EXPECT_EQ(history[1][7], "");
}

TEST_F(DeviceHandlers, SendCommandToAnUnknownDeviceStillQueuesItWithoutHistory) {
  const std::string imei = fresh_imei();
  EXPECT_TRUE(ask({{"path", "devices/" + imei + "/send_command"}, {"command", "06"}}).contains("status_msg"));
  // An unknown device has no row to store history under, so the queued command carries row id 0,
  // and the history below is empty.
  EXPECT_EQ(state.messenger.pop_left(imei), QueueRecord(Command{"06", "", 3, 0}));
  EXPECT_EQ(ask({{"path", "devices/" + imei + "/commands"}}), json({{"commands_" + imei, json::array()}}));
}

}  // namespace
}  // namespace kestrin::testing
