// Local time as the texts the database, the event logs and the schedule rules use.
#pragma once
#include <chrono>
#include <string>

namespace kestrin {

using Clock = std::chrono::system_clock;

// Local time of `when` as "%Y-%m-%d %H:%M:%S".
std::string local_datetime_text(Clock::time_point when);
std::string local_datetime_text();  // now

// Local time with microseconds as "%Y%m%d%H%M%S%f" (twenty digits).
std::string local_timestamp_micro(Clock::time_point when);

}  // namespace kestrin
