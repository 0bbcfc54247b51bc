// Failed logins to the admin channel come in bursts (a wrong password retried, a script with an old password):
// each burst gives one WARNING line with its count.
#pragma once
#include <chrono>
#include <cstddef>
#include <functional>

namespace kestrin::admin {

// A failure more than this after the previous one begins a new burst.
inline constexpr std::chrono::minutes kFailedLoginQuiet{1};

class FailedLogins {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;
  using Clock = std::function<TimePoint()>;

  explicit FailedLogins(Clock clock = std::chrono::steady_clock::now);
  ~FailedLogins();  // reports the burst in progress
  FailedLogins(const FailedLogins&) = delete;
  FailedLogins& operator=(const FailedLogins&) = delete;

  // Counts a failure; one after a quiet gap first reports the burst before it.
  void failed();
  // A login succeeded: the burst in progress, if any, is reported.
  void succeeded();

 private:
  void report();

  Clock clock_;
  std::size_t count_ = 0;
  TimePoint last_{};
};

}  // namespace kestrin::admin
