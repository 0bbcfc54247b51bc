// The burst state is the admin thread's, guarded by a lock all the same: the fuzz driver and tests call in freely.
#include "server/admin/BadRequests.hpp"

#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "server/admin/HandlerSupport.hpp"

namespace kestrin::admin {
namespace {

// The JSON library's text without its "[json.exception.type_error.302] " tag.
std::string description_of(const std::exception& error) {
  std::string_view text = error.what();
  if (text.starts_with("[json.exception.")) {
    const std::size_t end = text.find("] ");
    if (end != std::string_view::npos) text.remove_prefix(end + 2);
  }
  return std::string(text);
}

struct Burst {
  std::mutex mutex;
  std::optional<std::chrono::steady_clock::time_point> last;
  std::size_t unlogged = 0;
};

void log_in_bursts(const std::string& description) {
  static Burst burst;
  const auto now = std::chrono::steady_clock::now();
  std::size_t unlogged = 0;
  {
    const std::lock_guard lock(burst.mutex);
    const bool quiet = !burst.last || now - *burst.last > kBadRequestBurst;
    burst.last = now;
    if (!quiet) {
      ++burst.unlogged;
      return;
    }
    unlogged = std::exchange(burst.unlogged, 0);
  }
  SPDLOG_LOGGER_WARN(log(), "Bad admin request answered: {} ({} more were not logged)", description, unlogged);
}

}  // namespace

nlohmann::json bad_request(const std::exception& error) {
  const std::string description = description_of(error);
  log_in_bursts(description);
  return {{"info_msg", "Неправильний запит: " + description}};
}

}  // namespace kestrin::admin
