// Test fixture of two real gateways on one fresh PostgreSQL database, with kestrin-devsim as their fleet and the
// device links read from the database.
#pragma once
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "server/db/PgConn.hpp"
#include "support/E2eProcess.hpp"
#include "support/E2eService.hpp"
#include "support/FreshDatabase.hpp"

namespace kestrin::e2e {

class TwoGateways : public ::testing::Test {
 protected:
  using Clock = std::chrono::steady_clock;
  using Holders = std::map<std::string, std::int64_t>;

  static constexpr const char* base_imei = "351000000000000";
  static constexpr auto patience = std::chrono::seconds(60);

  // `label` begins the lines that print measured times.
  explicit TwoGateways(std::string label);

  // Gateway a takes the fleet-wide duties before b starts: b can only take them over from a dead a.
  void SetUp() override;
  // Stops the simulator; on a failure, adds the gateways' and the simulator's output.
  void TearDown() override;

  // `count` devices registered through a, then simulated against `servers` (kestrin-devsim's --server), each
  // moving to the next address when its link is lost.
  void start_fleet(const std::string& servers, int count);

  // Whether the gateway's log says it has taken the fleet-wide duties, as the gateway named `name`.
  static bool leads(const E2eService& gateway, const std::string& name);

  // How many devices are linked, to any gateway.
  std::int64_t linked();
  // How many device links each gateway holds.
  Holders links_per_gateway();

  // Prints how long it took since `start` and records it with the test's result under `key`.
  void measured(const std::string& key, const std::string& what, Clock::time_point start) const;

  const std::string label;
  const std::filesystem::path folder;  // the test's own, for the files of the programs it runs
  testing::FreshDatabase database{testing::Engine::PostgreSQL, "gateways"};
  PgConn links{database.setting().connection};
  std::unique_ptr<E2eService> a;
  std::unique_ptr<E2eService> b;
  std::unique_ptr<E2eProcess> devsim;
};

}  // namespace kestrin::e2e
