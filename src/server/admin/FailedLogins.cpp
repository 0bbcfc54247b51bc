// A burst is reported when it is known to be over: at the next successful login, the next failure after a quiet
// gap, or the listener's end. A source's row is counted in place until its minute is over; sources whose minute
// is over are forgotten at the next failure, so the map holds at most the sources of the last minute.
#include "server/admin/FailedLogins.hpp"

#include "server/admin/Audit.hpp"
#include "server/admin/HandlerSupport.hpp"

namespace kestrin::admin {

FailedLogins::FailedLogins(Clock clock) : clock_(std::move(clock)) {}

FailedLogins::~FailedLogins() { report(); }

void FailedLogins::failed(Database& db, const std::string& source) {
  const TimePoint now = clock_();
  if (count_ > 0 && now - last_ > kFailedLoginQuiet) report();
  ++count_;
  last_ = now;
  record(db, source, now);
}

void FailedLogins::succeeded() { report(); }

std::string FailedLogins::outcome(const std::string& source, std::size_t count) {
  std::string text = "login failed from " + source;
  return count == 1 ? text : text + ", " + std::to_string(count) + " times";
}

void FailedLogins::report() {
  if (count_ == 0) return;
  SPDLOG_LOGGER_WARN(log(), "{} failed login{} to the admin channel", count_, count_ == 1 ? "" : "s");
  count_ = 0;
}

void FailedLogins::record(Database& db, const std::string& source, TimePoint now) {
  std::erase_if(rows_, [now](const auto& entry) { return now - entry.second.first >= kFailedLoginQuiet; });
  const auto counting = rows_.find(source);
  if (counting == rows_.end()) {
    const std::int64_t row_id = record_audit(db, {"", "login", {}, outcome(source, 1)});
    rows_.emplace(source, SourceRow{now, row_id, 1});
    return;
  }
  SourceRow& row = counting->second;
  restate_audit_outcome(db, row.row_id, outcome(source, ++row.count));
}

}  // namespace kestrin::admin
