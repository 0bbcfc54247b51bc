// Local time texts of a known local moment.
#include <ctime>

#include <gtest/gtest.h>

#include "common/Time.hpp"

namespace kestrin {
namespace {

Clock::time_point local_moment(int year, int month, int day, int hour, int minute, int second) {
  std::tm local{};
  local.tm_year = year - 1900;
  local.tm_mon = month - 1;
  local.tm_mday = day;
  local.tm_hour = hour;
  local.tm_min = minute;
  local.tm_sec = second;
  local.tm_isdst = -1;
  return Clock::from_time_t(std::mktime(&local));
}

TEST(TimeTest, DatetimeText) {
  EXPECT_EQ(local_datetime_text(local_moment(2024, 3, 5, 7, 8, 9)), "2024-03-05 07:08:09");
  EXPECT_EQ(local_datetime_text(local_moment(1999, 12, 31, 23, 59, 59)), "1999-12-31 23:59:59");
}

TEST(TimeTest, TimestampHasSixDigitsOfMicroseconds) {
  const auto moment = local_moment(2024, 3, 5, 7, 8, 9);
  EXPECT_EQ(local_timestamp_micro(moment + std::chrono::microseconds(123456)), "20240305070809123456");
  EXPECT_EQ(local_timestamp_micro(moment + std::chrono::microseconds(7)), "20240305070809000007");
  EXPECT_EQ(local_timestamp_micro(moment), "20240305070809000000");
}

}  // namespace
}  // namespace kestrin
