// Local time texts: "%Y-%m-%d %H:%M:%S" and the twenty-digit timestamp with microseconds.
#include "common/Time.hpp"

#include <ctime>

#include <fmt/format.h>

namespace kestrin {

namespace {

std::string local_text(Clock::time_point when, const char* format) {
  const std::time_t seconds = Clock::to_time_t(when);
  std::tm local{};
  // localtime_r fills the caller's own struct, so concurrent calls do not share a buffer as they
  // would with localtime.
  localtime_r(&seconds, &local);
  // Must hold the longest format plus its terminator, now 19 + 1 characters; strftime returns 0
  // when the text does not fit.
  char text[32];
  const std::size_t length = std::strftime(text, sizeof text, format, &local);
  return std::string(text, length);
}

}  // namespace

std::string local_datetime_text(Clock::time_point when) { return local_text(when, "%Y-%m-%d %H:%M:%S"); }

std::string local_datetime_text() { return local_datetime_text(Clock::now()); }

std::string local_timestamp_micro(Clock::time_point when) {
  // floor rounds down even before 1970, so the remainder is not negative: -0.25 s splits into -1 s
  // and 750000 microseconds.
  const auto seconds = std::chrono::floor<std::chrono::seconds>(when);
  const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(when - seconds).count();
  // Zero padding keeps the width fixed: 42 microseconds become "000042", and 14 + 6 digits make
  // twenty.
  return local_text(seconds, "%Y%m%d%H%M%S") + fmt::format("{:06d}", micros);
}

}  // namespace kestrin
