// The update time of a LifePulse's status, as the devices table holds it: formatted once a second.
#pragma once
#include <string>

#include "common/Time.hpp"

namespace kestrin {

// local_datetime_text(when). The text of the last second asked for is kept (per thread), so that the LifePulses
// of one second format it once.
const std::string& status_time_text(Clock::time_point when);

}  // namespace kestrin
