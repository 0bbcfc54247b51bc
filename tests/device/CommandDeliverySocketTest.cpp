// Command delivery over real device connections: take at admission and put-back across reconnects.
#include <gtest/gtest.h>

#include "common/DeviceFrame.hpp"
#include "support/FakeDevice.hpp"
#include "support/TestService.hpp"

namespace kestrin::testing {
namespace {

constexpr const char* kImei = "350000000000011";

class DeliveryOverSockets : public ::testing::Test {
 protected:
  void SetUp() override { service.register_device(kImei); }

  std::unique_ptr<FakeDevice> connect() { return std::make_unique<FakeDevice>(service.device_port(), kImei); }

  // A frame of another IMEI makes the service end the connection; once the link is closed, the
  // end-of-connection steps (put-back included) have run.
  static void end_from_service_side(FakeDevice& device) {
    device.send_raw(device_frame("350000000000099", 0x00, Bytes{12, 0, 5}));
    // A failed ASSERT_TRUE returns from this helper only, so the calling test still runs on after
    // it.
    ASSERT_TRUE(device.wait_closed());
  }

  // Empties the GUI queue while reading it, so a second call gives only newer texts. An entry that
  // is not a DeviceMessage makes std::get throw, which fails the test.
  std::vector<std::string> gui_texts() {
    std::vector<std::string> out;
    Messenger& queues = service.state().messenger;
    while (queues.has_message("GUI")) out.push_back(std::get<DeviceMessage>(*queues.pop_left("GUI")).message);
    return out;
  }

  std::string sent(const std::string& command) const {
    return "Команду '" + command + "' надіслано пристрою '" + kImei + "'";
  }

  TestService service;
};

TEST_F(DeliveryOverSockets, ACommandQueuedBeforeTheDeviceConnectsIsSentAtItsFirstLifePulse) {
  service.state().messenger.append(kImei, Command{"09", "", 3});
  const auto device = connect();
  // Code 01 is not a LifePulse, so it gets the plain reply 00 and the command stays unsent.
  // Receiving that reply first also means admission is over when the queue is checked: the command
  // has already left it and waits with the connection.
  device->send_hex(0x01, "");
  EXPECT_EQ(device->receive(), Bytes{0x00});
  EXPECT_FALSE(service.state().messenger.has_message(kImei));
  device->life_pulse();
  EXPECT_EQ(device->receive(), Bytes{0x09});
  EXPECT_EQ(gui_texts(), std::vector{sent("09")});
}

TEST_F(DeliveryOverSockets, APutBackCommandKeepsItsAttemptCountOnTheNextConnection) {
  service.state().messenger.append(kImei, Command{"06", "", 3});
  auto device = connect();
  // The count starts at 3, so two sends leave 1 for the put-back to carry over.
  for (int send = 0; send < 2; ++send) {
    device->life_pulse();
    EXPECT_EQ(device->receive(), Bytes{0x06});
  }
  end_from_service_side(*device);
  ASSERT_TRUE(service.state().messenger.has_message(kImei));

  device = connect();
  device->life_pulse();
  EXPECT_EQ(device->receive(), Bytes{0x06});
  // The third send used up the count, so this pulse reports the failure. Had the put-back restored
  // the count to 3, 06 would go out again here.
  device->life_pulse();
  EXPECT_EQ(device->receive(), Bytes{0x00});
  EXPECT_EQ(gui_texts(), (std::vector{sent("06"), sent("06"), sent("06"),
                                      "Пристрою '" + std::string(kImei) + "' не вдалося виконати команду '06'"}));
}

TEST_F(DeliveryOverSockets, AFirmwareUpdateInFlightIsNotPutBack) {
  service.state().messenger.append(kImei, Command{"08", "", 3});
  service.state().messenger.append(kImei, Command{"09", "", 3});
  const auto device = connect();
  device->life_pulse();
  EXPECT_EQ(device->receive(), Bytes{0x08});
  end_from_service_side(*device);
  // 08 was in flight and is dropped; 09 never left the queue, so it still has its full count of 3.
  const auto next = service.state().messenger.pop_left(kImei);
  ASSERT_TRUE(next);
  EXPECT_EQ(std::get<Command>(*next), (Command{"09", "", 3}));
  EXPECT_FALSE(service.state().messenger.has_message(kImei));
  EXPECT_EQ(gui_texts(), std::vector{sent("08")});
}

}  // namespace
}  // namespace kestrin::testing
