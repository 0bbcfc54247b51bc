// Commands queued for an offline device outlive the service: stopped (SIGTERM) or killed (SIGKILL), the service
// starts again with them queued in order, and the device gets each with its sends counted as before.
#include <csignal>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "common/Bytes.hpp"
#include "support/E2eService.hpp"
#include "support/FakeDevice.hpp"

namespace kestrin::e2e {
namespace {

constexpr const char* kRestartImei = "356938035643811";

// One way for the service to go down, with the exit status it must then report. The member
// function pointer lets a single test body run for either ending.
struct Ending {
  const char* label;
  int (E2eService::*end)();
  int status;
};
// An orderly stop exits with 0. A death by signal is reported as 128 plus the signal number, so
// SIGKILL (9) gives 137.
const Ending kEndings[] = {{"Stopped", &E2eService::stop, 0}, {"Killed", &E2eService::kill, 128 + SIGKILL}};

class CommandRestart : public ::testing::TestWithParam<Ending> {
 protected:
  void TearDown() override {
    if (HasFailure()) ADD_FAILURE() << "service output:\n" << service.log();
  }

  void ctl(const std::vector<std::string>& args) {
    // A failed ASSERT returns from this helper only, so the test body goes on after it.
    const Finished run = service.kestrinctl(args);
    ASSERT_EQ(run.status, 0) << run.err;
  }

  // The reply to one LifePulse.
  Bytes pulse(testing::FakeDevice& device) {
    device.life_pulse();
    // A missing reply becomes ff, which no expectation below matches, so the comparison fails
    // instead of an empty optional being read.
    return device.receive().value_or(Bytes{0xff});
  }

  nlohmann::json history() {
    const Finished run = service.kestrinctl({"--json", "commands", kRestartImei});
    EXPECT_EQ(run.status, 0) << run.err;
    return nlohmann::json::parse(run.out);
  }

  E2eService service;
};

TEST_P(CommandRestart, ThreeQueuedCommandsReachTheDeviceInOrderAfterTheRestart) {
  ctl({"devices", "add", kRestartImei, "gate"});
  {
    // The block ends this connection before the commands are queued, so they wait for an offline
    // device.
    testing::FakeDevice first(service.device_port(), kRestartImei);
    ASSERT_TRUE(first.answer_list_read()) << "the new device's users are read at its first connection";
  }
  for (const char* command : {"balance", "time-sync", "firmware-version"}) ctl({"command", kRestartImei, command});
  EXPECT_EQ((service.*GetParam().end)(), GetParam().status);
  service.start();

  testing::FakeDevice device(service.device_port(), kRestartImei);
  EXPECT_EQ(pulse(device), Bytes{0x09});
  EXPECT_EQ(pulse(device), Bytes{0x09});  // unanswered: sent again
  // The balance travels in hundredths: 04e2 is 1250, shown in the history as 12.5.
  device.send_hex(0x02, "04e2");
  EXPECT_EQ(device.receive(), Bytes{0x00});
  EXPECT_EQ(pulse(device), Bytes{0x06});
  // Time-sync is confirmed by a 12-byte event: code 09, five phone bytes and six date-time bytes.
  device.send_hex(0x01, std::string("09") + "0501234567" + "230501120000");
  EXPECT_EQ(device.receive(), Bytes{0x00});
  EXPECT_EQ(pulse(device), Bytes{0x05});
  device.send_hex(0x06, "0102");
  EXPECT_EQ(device.receive(), Bytes{0x00});
  // Nothing is left in the queue, so the pulse gets a plain 00.
  EXPECT_EQ(pulse(device), Bytes{0x00});

  const nlohmann::json rows = history();
  // Three commands plus the read of the users make four rows, newest first, so row 3 is the
  // oldest.
  ASSERT_EQ(rows.size(), 4u) << rows.dump();
  EXPECT_EQ(rows[3][1], "04") << "the read of the users came first";
  EXPECT_EQ(rows[3][3], "done");
  const std::string imei = kRestartImei;
  // Code, sends and result in reverse order of queueing. Only the balance, left unanswered once,
  // counts two sends.
  const std::vector<std::tuple<std::string, int, std::string>> expected{
      {"05", 1, "Версія прошивки пристрою '" + imei + "': 0102"},
      {"06", 1, "Час на пристрої '" + imei + "' синхронізовано"},
      {"09", 2, "Баланс пристрою " + imei + ": 12.5 грн."},
  };
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(i);
    const auto& [code, sends, result] = expected[i];
    EXPECT_EQ(rows[i][1], code);
    EXPECT_EQ(rows[i][3], "done");
    EXPECT_EQ(rows[i][4], sends);
    EXPECT_EQ(rows[i][5], result);
  }
}

INSTANTIATE_TEST_SUITE_P(Endings, CommandRestart, ::testing::ValuesIn(kEndings),
                         [](const auto& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace kestrin::e2e
