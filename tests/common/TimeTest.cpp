// Local time texts of a known local moment.
#include <ctime>

#include <gtest/gtest.h>

#include "common/Time.hpp"
#include "support/LocalTime.hpp"

namespace kestrin {
namespace {

// Turns calendar fields into a moment with testing::local_time and expects the same fields back as
// text, so no expected value depends on a named time zone.
TEST(TimeTest, DatetimeText) {
  EXPECT_EQ(local_datetime_text(testing::local_time(2024, 3, 5, 7, 8, 9)), "2024-03-05 07:08:09");
  EXPECT_EQ(local_datetime_text(testing::local_time(1999, 12, 31, 23, 59, 59)), "1999-12-31 23:59:59");
}

TEST(TimeTest, TimestampHasSixDigitsOfMicroseconds) {
  const auto moment = testing::local_time(2024, 3, 5, 7, 8, 9);
  EXPECT_EQ(local_timestamp_micro(moment + std::chrono::microseconds(123456)), "20240305070809123456");
  // 7 microseconds must be padded to 000007; without the zeros the text would be shorter and would
  // no longer sort by time.
  EXPECT_EQ(local_timestamp_micro(moment + std::chrono::microseconds(7)), "20240305070809000007");
  EXPECT_EQ(local_timestamp_micro(moment), "20240305070809000000");
}

}  // namespace
}  // namespace kestrin
