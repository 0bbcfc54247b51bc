// The device simulator on several service addresses, against two scripted services on loopback: devices spread
// over the addresses by their number, and a device whose link is lost or cannot be made goes on to the next one.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "E2eScriptedService.hpp"
#include "common/DeviceFrame.hpp"
#include "support/E2eProcess.hpp"
#include "support/E2eService.hpp"

namespace kestrin::e2e {
namespace {

class DevsimFailoverTest : public ::testing::Test {
 protected:
  static constexpr const char* imei = "350000000000051";

  static std::string address(unsigned short port) { return "127.0.0.1:" + std::to_string(port); }
  static Bytes life_pulse(const std::string& device) { return device_frame(device, 0x00, {12, 0, 5}); }

  // Runs the simulator with --server naming these loopback ports in order, then the other options.
  void start(const std::vector<unsigned short>& ports, const std::vector<std::string>& options) {
    std::string servers;
    for (const auto port : ports) servers += (servers.empty() ? "" : ",") + address(port);
    std::vector<std::string> args{"--server", servers};
    args.insert(args.end(), options.begin(), options.end());
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    devsim = std::make_unique<E2eProcess>(bin_dir() / "kestrin-devsim", args, std::map<std::string, std::string>{},
                                          std::filesystem::path(std::getenv("ALLUSERSPROFILE")) /
                                              ("devsim-" + std::string(test->name()) + ".out"));
  }

  // The next link `service` accepts opens with the device's LifePulse.
  static void expect_link_from(E2eScriptedService& service, const std::string& device) {
    ASSERT_TRUE(service.accept());
    const auto frame = service.read_frame();
    ASSERT_TRUE(frame);
    EXPECT_EQ(*frame, life_pulse(device));
  }

  // The first frames of the next `count` links `service` accepts (each closed when the next is taken).
  static std::set<Bytes> first_frames(E2eScriptedService& service, int count) {
    std::set<Bytes> frames;
    for (int i = 0; i < count && service.accept(); ++i)
      if (const auto frame = service.read_frame()) frames.insert(*frame);
    return frames;
  }

  // Stops the simulator; its last line, the final summary.
  std::string final_line() {
    EXPECT_EQ(devsim->terminate(), 0);
    const std::string output = devsim->output();
    const auto at = output.rfind("final: ");
    return at == std::string::npos ? output : output.substr(at, output.find('\n', at) - at);
  }

  void TearDown() override {
    if (HasFailure() && devsim) ADD_FAILURE() << "devsim output:\n" << devsim->output();
  }

  E2eScriptedService a, b;
  std::unique_ptr<E2eProcess> devsim;
};

// A gateway closing the link sends the device to the next address, with a LifePulse as on any new link; the list
// is gone round, and the final summary counts the links made again.
TEST_F(DevsimFailoverTest, ALinkClosedByItsGatewayMovesTheDeviceToTheNextAddress) {
  start({a.port(), b.port()}, {"--imei", imei, "--interval", "1000", "--reconnect", "0.05"});
  expect_link_from(a, imei);
  a.reply({0x00});
  a.close_link();
  expect_link_from(b, imei);
  EXPECT_TRUE(devsim->wait_for_output(std::string(imei) + " moving to " + address(b.port())));
  b.close_link();
  expect_link_from(a, imei);
  EXPECT_TRUE(devsim->wait_for_output(std::string(imei) + " moving to " + address(a.port())));
  const std::string summary = final_line();
  EXPECT_NE(summary.find(" disconnects 1 "), std::string::npos) << summary;
  EXPECT_TRUE(summary.ends_with(" reconnects 2")) << summary;
}

// Nothing listens on the first address: the device goes on to the second, where its first link is made.
TEST_F(DevsimFailoverTest, ADeviceThatCannotConnectTriesTheNextAddress) {
  const unsigned short nobody = free_port();
  start({nobody, b.port()}, {"--imei", imei, "--interval", "1000", "--reconnect", "0.05"});
  expect_link_from(b, imei);
  EXPECT_TRUE(devsim->wait_for_output(std::string(imei) + " moving to " + address(b.port())));
  const std::string summary = final_line();
  EXPECT_TRUE(summary.ends_with(" reconnects 0")) << summary;
}

// Between its replies the service has nothing to send: bytes that come unasked end the link like a close does.
TEST_F(DevsimFailoverTest, BytesSentUnaskedEndTheLink) {
  start({a.port(), b.port()}, {"--imei", imei, "--interval", "1000", "--reconnect", "0.05"});
  expect_link_from(a, imei);
  a.reply({0x00});
  a.reply({0x00});
  expect_link_from(b, imei);
  EXPECT_TRUE(devsim->wait_for_output(std::string(imei) + " link lost: the service sent 01 unasked"));
}

// Device i starts on address i mod 2. A long --reconnect keeps each device where it started while the services
// take their two links one after the other.
TEST_F(DevsimFailoverTest, DevicesStartOnTheAddressOfTheirNumberModuloTheCount) {
  const std::vector<std::string> fleet{"350000000000061", "350000000000062", "350000000000063", "350000000000064"};
  start({a.port(), b.port()}, {"--count", "4", "--base-imei", fleet[0], "--together", "--interval", "1000",
                               "--reconnect", "1000"});
  EXPECT_EQ(first_frames(a, 2), (std::set<Bytes>{life_pulse(fleet[0]), life_pulse(fleet[2])}));
  EXPECT_EQ(first_frames(b, 2), (std::set<Bytes>{life_pulse(fleet[1]), life_pulse(fleet[3])}));
  EXPECT_EQ(devsim->terminate(), 0);
}

}  // namespace
}  // namespace kestrin::e2e
