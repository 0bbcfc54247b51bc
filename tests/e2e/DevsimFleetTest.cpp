// The device simulator's fleet options against the real service: registering without simulating, and a fleet
// that connects all at once and reports when every device is online.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/Bytes.hpp"
#include "support/E2eProcess.hpp"
#include "support/E2eService.hpp"

namespace kestrin::e2e {
namespace {

const std::string base_imei = "350000000000031";
const std::vector<std::string> fleet{"350000000000031", "350000000000032", "350000000000033"};

bool lists(const nlohmann::json& response, const std::string& imei) {
  for (const auto& row : response.at("deviceList"))
    if (row.at(1) == imei) return true;
  return false;
}

class DevsimFleetTest : public ::testing::Test {
 protected:
  std::vector<std::string> fleet_args(std::vector<std::string> extra) const {
    std::vector<std::string> args{"-q", "--port", std::to_string(service.device_port()), "--count",
                                  std::to_string(fleet.size()), "--base-imei", base_imei};
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
  }

  E2eService service;
};

// --register-only creates what is missing, says how many it created, and ends by itself: no device connects.
TEST_F(DevsimFleetTest, RegisterOnlyCreatesTheMissingDevicesAndEnds) {
  service.request({{"path", "devices/" + fleet[1] + "/create"}, {"name", "before"}});
  const Finished first =
      run_to_end(bin_dir() / "kestrin-devsim", fleet_args({"--register-only"}), service.admin_env(), service.folder());
  ASSERT_EQ(first.status, 0) << first.out << first.err;
  EXPECT_NE(first.out.find("registered: created 2 devices 3 seconds "), std::string::npos) << first.out;
  const auto listed = service.request({{"path", "devices"}});
  for (const auto& imei : fleet) EXPECT_TRUE(lists(listed, imei)) << imei;
  EXPECT_EQ(service.log().find("Client connected"), std::string::npos) << service.log();

  const Finished again =
      run_to_end(bin_dir() / "kestrin-devsim", fleet_args({"--register-only"}), service.admin_env(), service.folder());
  ASSERT_EQ(again.status, 0) << again.err;
  EXPECT_NE(again.out.find("registered: created 0 devices 3 seconds "), std::string::npos) << again.out;
}

// --register logs in as the account --operator names; a dispatcher may not register devices, an administrator may.
TEST_F(DevsimFleetTest, RegisterOnlyLogsInAsTheOperatorGiven) {
  for (const char* role : {"dispatcher", "administrator"}) {
    service.request({{"path", std::string("operators/") + role + "/create"}, {"role", role}, {"password", "password"}});
  }
  auto env = service.admin_env();
  env["KESTRIN_PASSWORD"] = "password";
  const Finished refused = run_to_end(bin_dir() / "kestrin-devsim", fleet_args({"--register-only", "--operator",
                                      "dispatcher"}), env, service.folder());
  EXPECT_EQ(refused.status, 1) << refused.out;
  EXPECT_FALSE(lists(service.request({{"path", "devices"}}), fleet[0]));
  const Finished served = run_to_end(bin_dir() / "kestrin-devsim", fleet_args({"--register-only", "--operator",
                                     "administrator"}), env, service.folder());
  EXPECT_EQ(served.status, 0) << served.err;
  EXPECT_TRUE(lists(service.request({{"path", "devices"}}), fleet[0]));
}

TEST_F(DevsimFleetTest, RegisterOnlyWithoutTheServiceFails) {
  service.stop();
  const Finished run =
      run_to_end(bin_dir() / "kestrin-devsim", fleet_args({"--register-only"}), service.admin_env(), service.folder());
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out.find("registered:"), std::string::npos) << run.out;
}

// With an interval of 1,000 s a fleet normally starts spread over that time; --together connects every device at
// once, so the line that every device is online comes with the first LifePulse of each.
TEST_F(DevsimFleetTest, TogetherConnectsEveryDeviceAtOnceAndReportsWhenAllAreOnline) {
  E2eProcess devsim(bin_dir() / "kestrin-devsim", fleet_args({"--register", "--together", "--interval", "1000"}),
                    service.admin_env(), service.folder() / "devsim.out");
  EXPECT_TRUE(devsim.wait_for_output("all online: devices 3 after_s ")) << devsim.output();
  EXPECT_NE(devsim.output().find(" pulse_replies 3 p99_ms "), std::string::npos) << devsim.output();
  EXPECT_EQ(devsim.terminate(), 0);
}

}  // namespace
}  // namespace kestrin::e2e
