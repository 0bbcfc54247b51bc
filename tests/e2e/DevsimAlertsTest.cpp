// Alerts end to end: the real service and the device simulator; a low supply voltage and a low balance raise
// alerts that the admin channel lists and the service log shows; kestrinctl lists, acknowledges and tunes them.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include <nlohmann/json.hpp>

#include "support/E2eProcess.hpp"
#include "support/E2eService.hpp"
#include "support/Wait.hpp"

namespace kestrin::e2e {
namespace {

const std::string imei = "350000000000041";

class DevsimAlertsTest : public ::testing::Test {
 protected:
  // The kinds of the open alerts, newest first. An answer the same as the one before comes without the key.
  std::vector<std::string> open_kinds() {
    const auto answer = service.request({{"path", "alerts"}});
    if (answer.contains("alerts")) {
      kinds.clear();
      for (const auto& row : answer.at("alerts")) kinds.push_back(row.at(3));
    }
    return kinds;
  }
  bool has_open(const std::string& kind) {
    const auto kinds = open_kinds();
    return std::find(kinds.begin(), kinds.end(), kind) != kinds.end();
  }

  // kestrinctl --json with these words, its output parsed (null when it failed).
  nlohmann::json ctl_json(std::vector<std::string> words) {
    words.insert(words.begin(), "--json");
    const Finished run = service.kestrinctl(words);
    EXPECT_EQ(run.status, 0) << run.err;
    return run.status == 0 ? nlohmann::json::parse(run.out) : nlohmann::json();
  }
  // The simulated device, registered and reporting every second with these readings.
  E2eProcess simulator(const std::vector<std::string>& readings) {
    std::vector<std::string> args{"-q", "--port", std::to_string(service.device_port()), "--imei", imei, "--register",
                                  "--interval", "1"};
    args.insert(args.end(), readings.begin(), readings.end());
    return E2eProcess(bin_dir() / "kestrin-devsim", args, service.admin_env(), service.folder() / "devsim.out");
  }

  E2eService service;
  std::vector<std::string> kinds;
};

TEST_F(DevsimAlertsTest, LowVoltageAndLowBalanceRaiseAlerts) {
  E2eProcess devsim = simulator({"--voltage", "10.5", "--balance", "5.00"});
  EXPECT_TRUE(testing::wait_until([&] { return has_open("low_voltage"); })) << service.log();
  service.request({{"path", "devices/" + imei + "/send_command"}, {"command", "09"}});
  EXPECT_TRUE(testing::wait_until([&] { return has_open("low_balance"); })) << service.log();
  EXPECT_EQ(open_kinds().size(), 2u);
  EXPECT_NE(service.log().find("low_voltage"), std::string::npos) << service.log();
  EXPECT_NE(service.log().find("Напруга живлення 10.5 В нижче порогу 11.00 В"), std::string::npos)
      << service.log();
  EXPECT_EQ(devsim.terminate(), 0);
}

TEST_F(DevsimAlertsTest, KestrinctlListsAcknowledgesAndTunesTheAlerts) {
  E2eProcess devsim = simulator({"--voltage", "10.5"});
  ASSERT_TRUE(testing::wait_until([&] { return has_open("low_voltage"); })) << service.log();
  const nlohmann::json open = ctl_json({"alerts"});
  ASSERT_EQ(open.size(), 1u) << open;
  EXPECT_EQ(open[0][1], imei);
  const std::string id = std::to_string(open[0][0].get<std::int64_t>());

  EXPECT_EQ(ctl_json({"alerts", "ack", id})[0][7], "admin");
  const Finished again = service.kestrinctl({"alerts", "ack", "999999"});
  EXPECT_EQ(again.status, 1) << "an alert that is not open cannot be acknowledged";
  EXPECT_NE(again.err.find("Немає такого відкритого"), std::string::npos) << again.err;

  struct Refused {
    std::vector<std::string> words;
    int status;
  };
  for (const Refused& bad : {Refused{{"alerts", "settings", "--min-voltage", "-1"}, 1},
                             Refused{{"alerts", "settings", "--min-voltage", "ten"}, 64},
                             Refused{{"alerts", "settings", "--offline-minutes", "1.5"}, 64},
                             Refused{{"alerts", "later"}, 64}}) {
    EXPECT_EQ(service.kestrinctl(bad.words).status, bad.status) << bad.words.back();
  }
  const nlohmann::json settings = ctl_json({"alerts", "settings", "--min-voltage", "10", "--voltage-pulses", "2"});
  EXPECT_EQ(settings["min_voltage"], 10.0) << settings;
  EXPECT_EQ(settings["voltage_pulses"], 2) << settings;
  EXPECT_EQ(settings["offline_minutes"], 10) << "what was not given stays";

  EXPECT_TRUE(testing::wait_until([&] { return ctl_json({"alerts"}).empty(); }))
      << "10.5 V is no longer low: the alert clears";
  const nlohmann::json history = ctl_json({"alerts", "--all"});
  ASSERT_EQ(history.size(), 1u) << history;
  EXPECT_NE(history[0][6], "") << "cleared at";
  EXPECT_EQ(history[0][7], "admin");
  EXPECT_EQ(devsim.terminate(), 0);
}

}  // namespace
}  // namespace kestrin::e2e
