// A burst is reported when it is known to be over: at the next successful login, the next failure after a quiet
// gap, or the listener's end.
#include "server/admin/FailedLogins.hpp"

#include "server/admin/HandlerSupport.hpp"

namespace kestrin::admin {

FailedLogins::FailedLogins(Clock clock) : clock_(std::move(clock)) {}

FailedLogins::~FailedLogins() { report(); }

void FailedLogins::failed() {
  const TimePoint now = clock_();
  if (count_ > 0 && now - last_ > kFailedLoginQuiet) report();
  ++count_;
  last_ = now;
}

void FailedLogins::succeeded() { report(); }

void FailedLogins::report() {
  if (count_ == 0) return;
  SPDLOG_LOGGER_WARN(log(), "{} failed login{} to the admin channel", count_, count_ == 1 ? "" : "s");
  count_ = 0;
}

}  // namespace kestrin::admin
