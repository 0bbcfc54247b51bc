// The process around Server: a failure escaping `main` in console mode ends the process with status 1.
#include <cstdlib>
#include <fstream>

#include <gtest/gtest.h>

#include "common/Locations.hpp"
#include "server/host/ServiceHost.hpp"

namespace kestrin {
namespace {

namespace fs = std::filesystem;

// A database file that opens but holds no tables: marking the devices offline then fails inside `main`.
TEST(ServiceHostDeathTest, ConsoleModeFailureInMainExitsWithStatusOne) {
  const fs::path conf = locations().SERVICE_CONF_PATH;
  const bool conf_existed = fs::exists(conf);
  EXPECT_EXIT(
      {
        std::ofstream(locations().DATABASE_PATH, std::ios::trunc).close();
        std::exit(host_service(RunMode::Console, {}));
      },
      ::testing::ExitedWithCode(1), "no such table: devices");
  fs::remove(locations().DATABASE_PATH);
  if (!conf_existed) fs::remove(conf);
}

}  // namespace
}  // namespace kestrin
