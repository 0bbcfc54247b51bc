// What kestrin-devsim prints: one line per device event, frames when verbose, and summary lines with counters.
#pragma once
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "Options.hpp"
#include "common/Bytes.hpp"

namespace kestrin::devsim {

// Counters of the whole fleet; touched by the one thread that runs the simulation.
struct Stats {
  std::size_t devices = 0;
  std::size_t online = 0;  // devices whose current link has been answered at least once
  std::uint64_t frames_sent = 0, replies = 0, error_replies = 0, pushes = 0, commands = 0, disconnects = 0;
  std::uint64_t pulse_replies = 0;
  std::uint64_t reconnects = 0;  // links made again after a device's first
};

// The value below which the given share (0..1) of the samples lie; 0 without samples.
double percentile_ms(std::vector<std::uint32_t> samples_us, double share);

class Output {
 public:
  // With several addresses, the summary lines also count the reconnections.
  explicit Output(const Options& options)
      : verbosity_(options.verbosity), counts_reconnects_(options.servers.size() > 1) {}

  void event(const std::string& imei, std::string_view text) const;
  void frame(const std::string& imei, std::string_view direction, const Bytes& bytes) const;
  // Once, when every device is online for the first time: seconds since the start and the LifePulse round trips
  // (microseconds) until then.
  void all_online(std::size_t devices, double seconds, const std::vector<std::uint32_t>& pulse_latency_us) const;
  // After registration: devices created (the others were there already), of all, and the seconds it took.
  void registered(std::size_t created, std::size_t devices, double seconds) const;
  // Counters since the previous summary, as rates over `seconds`.
  void summary(const Stats& now, const Stats& previous, double seconds) const;
  // The last line: totals, and LifePulse rate and latency (round trips in microseconds) over the measured window.
  void final_summary(const Stats& totals, const Stats& window_start, double window_seconds,
                     const std::vector<std::uint32_t>& pulse_latency_us) const;

 private:
  std::string reconnects(const Stats& stats, std::string_view separator) const;

  Verbosity verbosity_;
  bool counts_reconnects_;
};

}  // namespace kestrin::devsim
