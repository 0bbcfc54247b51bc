// Prints the simulator's lines on standard output, one flushed line at a time.
#include "Output.hpp"

#include <algorithm>
#include <cstdio>

#include <spdlog/fmt/fmt.h>

namespace kestrin::devsim {
namespace {

// Formats the simulator's events, frames and counters as text lines on standard output. Device
// events are dropped in quiet mode and frames appear only in verbose mode, while the registration,
// online and summary lines print at any verbosity. Summary rates come from the difference between
// two counter snapshots, and latency figures from percentile_ms over microsecond samples. The
// lines go out through print_line, whose flush lets a reader on a pipe see each one at once.
void print_line(const std::string& line) {
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

// The counters are unsigned, so `before` must be the older snapshot: a larger one would wrap to a
// huge difference. An empty time span yields 0 instead of a division by zero.
double rate(std::uint64_t now, std::uint64_t before, double seconds) {
  return seconds > 0 ? static_cast<double>(now - before) / seconds : 0.0;
}

}  // namespace

// Takes the samples by value because the selection below reorders them, and callers pass the same
// vector for several percentiles.
double percentile_ms(std::vector<std::uint32_t> samples_us, double share) {
  if (samples_us.empty()) return 0.0;
  // The rank is rounded down: 100 samples at 0.99 give 98.01, so index 98. A share above 1 would
  // index past the end.
  const auto rank = static_cast<std::size_t>(share * static_cast<double>(samples_us.size() - 1));
  std::nth_element(samples_us.begin(), samples_us.begin() + static_cast<long>(rank), samples_us.end());
  return samples_us[rank] / 1000.0;
}

void Output::event(const std::string& imei, std::string_view text) const {
  if (verbosity_ != Verbosity::quiet && !text.empty()) print_line(fmt::format("{} {}", imei, text));
}

void Output::frame(const std::string& imei, std::string_view direction, const Bytes& bytes) const {
  if (verbosity_ == Verbosity::verbose) print_line(fmt::format("{} {} {}", imei, direction, to_hex(bytes)));
}

void Output::all_online(std::size_t devices, double seconds, const std::vector<std::uint32_t>& pulse_latency_us) const {
  print_line(fmt::format("all online: devices {} after_s {:.3f} pulse_replies {} p99_ms {:.3f}", devices, seconds,
                         pulse_latency_us.size(), percentile_ms(pulse_latency_us, 0.99)));
}

void Output::registered(std::size_t created, std::size_t devices, double seconds) const {
  print_line(fmt::format("registered: created {} devices {} seconds {:.3f}", created, devices, seconds));
}

// The summary lines' last field, on runs that spread the fleet over several addresses.
std::string Output::reconnects(const Stats& stats, std::string_view separator) const {
  // The separator is part of the field, so a run with a single address leaves no dangling comma or
  // space at the end of the line.
  return counts_reconnects_ ? fmt::format("{}reconnects {}", separator, stats.reconnects) : std::string();
}

void Output::summary(const Stats& now, const Stats& previous, double seconds) const {
  print_line(fmt::format("summary: online {}/{}, frames sent {} ({:.0f}/s), replies {} ({:.0f}/s), errors {}, "
                         "pushes {}, commands {}, disconnects {}{}",
                         now.online, now.devices, now.frames_sent, rate(now.frames_sent, previous.frames_sent, seconds),
                         now.replies, rate(now.replies, previous.replies, seconds), now.error_replies, now.pushes,
                         now.commands, now.disconnects, reconnects(now, ", ")));
}

void Output::final_summary(const Stats& totals, const Stats& window_start, double window_seconds,
                           const std::vector<std::uint32_t>& pulse_latency_us) const {
  print_line(fmt::format("final: devices {} online {} frames_sent {} replies {} errors {} disconnects {} "
                         "window_s {:.1f} pulse_replies_per_s {:.1f} p50_ms {:.3f} p99_ms {:.3f}{}",
                         totals.devices, totals.online, totals.frames_sent, totals.replies, totals.error_replies,
                         totals.disconnects, window_seconds,
                         rate(totals.pulse_replies, window_start.pulse_replies, window_seconds),
                         percentile_ms(pulse_latency_us, 0.50), percentile_ms(pulse_latency_us, 0.99),
                         reconnects(totals, " ")));
}

}  // namespace kestrin::devsim
