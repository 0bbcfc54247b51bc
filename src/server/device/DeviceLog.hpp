// What the files serving the device link share: their logger, and the stored integer of each user-table state.
#pragma once
#include <memory>

#include "common/Common.hpp"
#include "common/Logging.hpp"
#include "common/User.hpp"

namespace kestrin {

// The logger of the device link ("TRAVIK").
inline const std::shared_ptr<spdlog::logger>& device_log() {
  static const auto logger = logging::get("TRAVIK");
  return logger;
}

// The integer a users-table column stores for each state.
constexpr int value(Status status) { return static_cast<int>(status); }
constexpr int value(Actions action) { return static_cast<int>(action); }
constexpr int value(UserTypes type) { return static_cast<int>(type); }

}  // namespace kestrin
