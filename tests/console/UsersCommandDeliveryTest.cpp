// Device commands from the users view reach a device connected to the real service byte for byte.
#include "UsersServiceFixture.hpp"
#include "support/FakeDevice.hpp"

namespace kestrin::console {
namespace {

class UsersCommandDeliveryTest : public users_test::UsersServiceFixture {
 protected:
  // The command packet the device gets in answer to its first LifePulse.
  Bytes deliveredPacket() {
    kestrin::testing::FakeDevice device(service().device_port(), imei);
    device.life_pulse();
    const auto reply = device.receive();
    EXPECT_TRUE(reply);
    return reply.value_or(Bytes{});
  }
};

TEST_F(UsersCommandDeliveryTest, TheModemCommandArrivesWithCarriageReturnLineFeedAndNul) {
  users_test::answerInput(QStringLiteral("AT+CSQ"));
  window.sendATCommandAction->trigger();
  ASSERT_EQ(requests.size(), 1u);
  const std::string expected = std::string("\x0a") + "AT+CSQ" + std::string("\r\n\0", 3);
  EXPECT_EQ(deliveredPacket(), Bytes(expected.begin(), expected.end()));
}

TEST_F(UsersCommandDeliveryTest, APredefinedCommandArrivesAsItsCodeAlone) {
  window.balanceAction->trigger();
  EXPECT_EQ(deliveredPacket(), Bytes{0x09});
}

}  // namespace
}  // namespace kestrin::console
