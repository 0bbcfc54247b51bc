// Failed logins to the admin channel come in bursts (a wrong password retried, a script with an old password, a
// loop of any local process): each burst gives one WARNING line with its count, and the record keeps one row per
// source address and minute with its count, so a loop cannot push real history out of the record's bound.
#pragma once
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>

#include "server/db/Database.hpp"

namespace kestrin::admin {

// A failure more than this after the previous one begins a new burst; a source's row counts the failures of
// this long from its first.
inline constexpr std::chrono::minutes kFailedLoginQuiet{1};

class FailedLogins {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;
  using Clock = std::function<TimePoint()>;

  explicit FailedLogins(Clock clock = std::chrono::steady_clock::now);
  ~FailedLogins();  // reports the burst in progress
  FailedLogins(const FailedLogins&) = delete;
  FailedLogins& operator=(const FailedLogins&) = delete;

  // Counts a failure from the address SOURCE; one after a quiet gap first reports the burst before it. The
  // source's row of this minute is added to the record, or counts it.
  void failed(Database& db, const std::string& source);
  // A login succeeded: the burst in progress, if any, is reported.
  void succeeded();

  // The outcome a source's row says: "login failed from 127.0.0.1", then "login failed from 127.0.0.1, 3 times".
  static std::string outcome(const std::string& source, std::size_t count);

 private:
  struct SourceRow {
    TimePoint first;
    std::int64_t row_id;
    std::size_t count;
  };

  void report();
  void record(Database& db, const std::string& source, TimePoint now);

  Clock clock_;
  std::size_t count_ = 0;
  TimePoint last_{};
  std::map<std::string, SourceRow> rows_;  // the sources whose row of this minute is still counting
};

}  // namespace kestrin::admin
