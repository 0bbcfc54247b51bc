// The load balancer example run by HAProxy in front of two real gateways: simulated devices given its one address
// spread over both, and reach the survivor through it when one gateway is killed.
#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "HaproxyExample.hpp"
#include "TwoGateways.hpp"
#include "support/E2eProcess.hpp"
#include "support/Wait.hpp"

namespace kestrin::e2e::load_balancer {
namespace {

using testing::wait_until;

constexpr int kFleet = 40;

class LoadBalancerTest : public TwoGateways {
 protected:
  LoadBalancerTest() : TwoGateways("load balancer") {}

  // Stops HAProxy before the simulator and the gateways; on a failure, adds its output.
  void TearDown() override {
    if (haproxy) {
      EXPECT_EQ(haproxy->terminate(), 128 + SIGTERM);
      if (HasFailure()) ADD_FAILURE() << "haproxy output:\n" << haproxy->output();
    }
    TwoGateways::TearDown();
  }

  // HAProxy on the example in front of a and b, once HAProxy's own check has passed it; returns when it listens.
  void start_balancer() {
    const auto config = folder / "haproxy.cfg";
    std::ofstream(config) << haproxy_example_on_loopback(port, a->device_port(), b->device_port());
    const Finished check = run_to_end(haproxy_program, {"-c", "-f", config.string()}, {}, folder);
    ASSERT_EQ(check.status, 0) << "haproxy -c rejects the example:\n" << check.out << check.err;
    haproxy = std::make_unique<E2eProcess>(haproxy_program, std::vector<std::string>{"-f", config.string(), "-db"},
                                           std::map<std::string, std::string>{}, folder / "haproxy.out");
    ASSERT_TRUE(wait_until([&] { return accepts(port) || !haproxy->running(); }, patience));
    ASSERT_TRUE(haproxy->running()) << "haproxy ended at its start";
  }

  // Prints and records how the links are spread over the gateways.
  static void record_split(const Holders& holders) {
    std::string split;
    for (const auto& [gateway, count] : holders)
      split += (split.empty() ? "" : ", ") + gateway + " " + std::to_string(count);
    std::cout << "load balancer: links spread " << split << std::endl;
    RecordProperty("split", split);
  }

  const unsigned short port = free_port();
  std::unique_ptr<E2eProcess> haproxy;
};

TEST_F(LoadBalancerTest, DevicesOfAKilledGatewayReachTheOtherThroughTheSameAddress) {
  ASSERT_NO_FATAL_FAILURE(start_balancer());
  start_fleet(loopback(port), kFleet);
  ASSERT_TRUE(wait_until([&] { return linked() == kFleet; }, patience)) << linked();
  const Holders split = links_per_gateway();
  record_split(split);
  // Least connections: while both gateways are up, a new link goes to the one that holds fewer.
  ASSERT_EQ(split.size(), 2u) << "all links on one gateway";

  const bool a_holds_more = split.at("gateway-a") >= split.at("gateway-b");
  const std::string survivor = a_holds_more ? "gateway-b" : "gateway-a";
  const auto killed = Clock::now();
  EXPECT_EQ((a_holds_more ? a : b)->kill(), 128 + SIGKILL);
  ASSERT_TRUE(wait_until([&] { return links_per_gateway() == Holders{{survivor, kFleet}}; }, patience))
      << ::testing::PrintToString(links_per_gateway());
  measured("devices_on_survivor_ms", "devices on the survivor", killed);
}

}  // namespace
}  // namespace kestrin::e2e::load_balancer
