// The status update time kept from one LifePulse to the next: always the text of the time asked for.
#include <gtest/gtest.h>

#include "server/link/StatusTime.hpp"

namespace kestrin {
namespace {

using namespace std::chrono_literals;

// In the order asked: within one second, across a second's end, back to an earlier second, a day later.
TEST(StatusTime, EachTimeGetsItsOwnSecondsText) {
  const auto start = std::chrono::floor<std::chrono::seconds>(Clock::now()) + 999ms;
  const std::vector<std::pair<const char*, Clock::time_point>> cases{
      {"a second's last moment", start},
      {"the same second's beginning", start - 999ms},
      {"the next second", start + 1ms},
      {"an earlier second", start - 5s},
      {"the earlier second again", start - 5s + 500ms},
      {"a day later", start + 24h},
  };
  for (const auto& [name, when] : cases) EXPECT_EQ(status_time_text(when), local_datetime_text(when)) << name;
}

}  // namespace
}  // namespace kestrin
