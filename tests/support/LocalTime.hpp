// Local wall-clock moments for tests that put the clock on a chosen day (2024-01-01 is a Monday).
#pragma once
#include <ctime>

#include "common/Time.hpp"

namespace kestrin::testing {

inline Clock::time_point local_time(int year, int month, int day, int hour, int minute, int second) {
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

}  // namespace kestrin::testing
