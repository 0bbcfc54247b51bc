// Alerts end to end: the real service and the device simulator; a low supply voltage and a low balance raise
// alerts that the admin channel lists and the service log shows.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "support/E2eProcess.hpp"
#include "support/E2eService.hpp"
#include "support/Wait.hpp"

namespace kestrin::e2e {
namespace {

const std::string imei = "350000000000041";

class DevsimAlertsTest : public ::testing::Test {
 protected:
  // The kinds of the open alerts, newest first.
  std::vector<std::string> open_kinds() {
    std::vector<std::string> kinds;
    for (const auto& row : service.request({{"path", "alerts"}}).at("alerts")) kinds.push_back(row.at(3));
    return kinds;
  }
  bool has_open(const std::string& kind) {
    const auto kinds = open_kinds();
    return std::find(kinds.begin(), kinds.end(), kind) != kinds.end();
  }

  E2eService service;
};

TEST_F(DevsimAlertsTest, LowVoltageAndLowBalanceRaiseAlerts) {
  E2eProcess devsim(bin_dir() / "kestrin-devsim",
                    {"-q", "--port", std::to_string(service.device_port()), "--imei", imei, "--register",
                     "--interval", "1", "--voltage", "10.5", "--balance", "5.00"},
                    service.admin_env(), service.folder() / "devsim.out");
  EXPECT_TRUE(testing::wait_until([&] { return has_open("low_voltage"); })) << service.log();
  service.request({{"path", "devices/" + imei + "/send_command"}, {"command", "09"}});
  EXPECT_TRUE(testing::wait_until([&] { return has_open("low_balance"); })) << service.log();
  EXPECT_EQ(open_kinds().size(), 2u);
  EXPECT_NE(service.log().find("low_voltage"), std::string::npos) << service.log();
  EXPECT_NE(service.log().find("Напруга живлення 10.5 В нижче порогу 11.00 В"), std::string::npos)
      << service.log();
  EXPECT_EQ(devsim.terminate(), 0);
}

}  // namespace
}  // namespace kestrin::e2e
