// The service started again on the same database: waiting and sent commands are back in their devices' queues in
// the order they were queued, each with the sends it has left; a firmware update that was sent is not.
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "server/device/CommandStore.hpp"
#include "server/admin/AdminRequests.hpp"
#include "server/admin/ChangeJournal.hpp"
#include "support/FakeDevice.hpp"
#include "support/TestService.hpp"

namespace kestrin {
namespace {

using nlohmann::json;
using testing::FakeDevice;
using testing::FreshDatabase;
using testing::TestService;

const std::string kStoredImei = "350000000000051";

class StoredCommands : public ::testing::Test {
 protected:
  void TearDown() override {
    device.reset();
    service.reset();
  }

  // A service on the test's database, as a new process would start it (empty queues), and the device connected.
  void start() {
    device.reset();
    service.reset();
    TestService::Options options;
    options.database = database.setting();
    service = std::make_unique<TestService>(options);
    device = std::make_unique<FakeDevice>(service->device_port(), kStoredImei);
  }


  json ask(const std::string& action, json data = json::object()) {
    data["path"] = "devices/" + kStoredImei + "/" + action;
    return handler(data, service->db(), {"admin", admin::Role::administrator}, service->state());
  }

  Bytes pulse() {
    device->life_pulse();
    return device->receive().value_or(Bytes{0xff});
  }

  json history() { return ask("commands").at("commands_" + kStoredImei); }

  FreshDatabase database{testing::test_engine(), "stored-commands"};
  std::unique_ptr<TestService> service;
  std::unique_ptr<FakeDevice> device;
};

TEST_F(StoredCommands, ACommandSentTwiceIsSentOnceMoreAfterARestartAndThenGivenUp) {
  start();
  service->register_device(kStoredImei, "gate");
  ask("send_command", {{"command", "06"}});
  EXPECT_EQ(pulse(), Bytes{0x06});
  EXPECT_EQ(pulse(), Bytes{0x06});
  start();
  EXPECT_EQ(pulse(), Bytes{0x06});
  EXPECT_EQ(pulse(), Bytes{0x00});
  const json row = history().at(0);
  EXPECT_EQ(row[3], "failed");
  EXPECT_EQ(row[4], 3);
  EXPECT_EQ(row[5], "Пристрою '" + kStoredImei + "' не вдалося виконати команду '06'");
}

TEST_F(StoredCommands, AFirmwareUpdateInFlightEndsWithTheStopAndTheCommandsBehindItComeBackInOrder) {
  start();
  service->register_device(kStoredImei, "gate");
  for (const char* code : {"08", "09", "06"}) ask("send_command", {{"command", code}});
  EXPECT_EQ(pulse(), Bytes{0x08});
  start();
  EXPECT_EQ(pulse(), Bytes{0x09});
  device->send_hex(0x02, "04e2");
  EXPECT_EQ(device->receive(), Bytes{0x00});
  EXPECT_EQ(pulse(), Bytes{0x06});
  const json rows = history();
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[2][3], "done");  // the firmware update, sent once, ended with its connection
  EXPECT_EQ(rows[2][4], 1);
  EXPECT_EQ(rows[1][3], "done");
  EXPECT_EQ(rows[0][3], "sent");
}

}  // namespace
}  // namespace kestrin
