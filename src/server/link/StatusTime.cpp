// The status update time: the local time text of the last second asked for, kept per thread.
#include "server/link/StatusTime.hpp"

#include <ctime>
#include <optional>

namespace kestrin {

const std::string& status_time_text(Clock::time_point when) {
  struct Kept {
    std::optional<std::time_t> second;  // the second local_datetime_text formats: to_time_t of the time asked for
    std::string text;
  };
  thread_local Kept kept;
  const std::time_t second = Clock::to_time_t(when);
  if (kept.second != second) {
    kept.text = local_datetime_text(when);
    kept.second = second;
  }
  return kept.text;
}

}  // namespace kestrin
