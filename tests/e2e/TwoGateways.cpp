// Two real gateways of one fleet, their simulated devices and the links the database shows for them.
#include "TwoGateways.hpp"

#include <iostream>
#include <utility>
#include <vector>

#include "common/Locations.hpp"
#include "support/Wait.hpp"

namespace kestrin::e2e {
namespace {

// A folder of the test program's data folder named after the running test.
std::filesystem::path test_folder() {
  const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
  auto folder = locations().PROGRAM_DATA_ROOT / (std::string(test->test_suite_name()) + "." + test->name());
  std::filesystem::create_directories(folder);
  return folder;
}

}  // namespace

TwoGateways::TwoGateways(std::string label) : label(std::move(label)), folder(test_folder()) {}

bool TwoGateways::leads(const E2eService& gateway, const std::string& name) {
  return gateway.log().find("Gateway '" + name + "' takes the fleet-wide duties") != std::string::npos;
}

void TwoGateways::SetUp() {
  a = std::make_unique<E2eService>(database.setting().connection, "gateway-a");
  ASSERT_TRUE(testing::wait_until([&] { return leads(*a, "gateway-a"); }, patience)) << a->log();
  b = std::make_unique<E2eService>(database.setting().connection, "gateway-b");
}

void TwoGateways::TearDown() {
  if (devsim) {
    EXPECT_EQ(devsim->terminate(), 0);
  }
  if (!HasFailure()) return;
  if (a) ADD_FAILURE() << "gateway-a output:\n" << a->log();
  if (b) ADD_FAILURE() << "gateway-b output:\n" << b->log();
  if (devsim) ADD_FAILURE() << "devsim output:\n" << devsim->output();
}

void TwoGateways::start_fleet(const std::string& servers, int count) {
  devsim = std::make_unique<E2eProcess>(
      bin_dir() / "kestrin-devsim",
      std::vector<std::string>{"--server", servers, "--count", std::to_string(count), "--base-imei", base_imei,
                               "--interval", "1", "--reconnect", "0.2", "--register"},
      a->admin_env(), folder / "devsim.out");
}

std::int64_t TwoGateways::linked() { return as_int(links.fetchone("SELECT COUNT(*) FROM device_links")->at(0)); }

TwoGateways::Holders TwoGateways::links_per_gateway() {
  Holders holders;
  for (const DbRow& row : links.fetchall("SELECT gateway, COUNT(*) FROM device_links GROUP BY gateway"))
    holders[as_text(row.at(0))] = as_int(row.at(1));
  return holders;
}

void TwoGateways::measured(const std::string& key, const std::string& what, Clock::time_point start) const {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
  std::cout << label << ": " << what << " after " << ms << " ms" << std::endl;
  RecordProperty(key, std::to_string(ms));
}

}  // namespace kestrin::e2e
