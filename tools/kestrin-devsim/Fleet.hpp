// The simulated fleet: one io_context, one coroutine per device, reconnects (round the addresses), summaries and
// the run's end.
#pragma once
#include <chrono>
#include <memory>
#include <random>
#include <vector>

#include <asio.hpp>

#include "Options.hpp"
#include "Output.hpp"
#include "SimDevice.hpp"

namespace kestrin::devsim {

class Fleet {
 public:
  Fleet(const Options& options, const Output& output);
  // Runs until --duration has passed (or forever), or SIGINT/SIGTERM; prints the final summary.
  void run();

 private:
  using Steady = std::chrono::steady_clock;
  struct Member {
    SimDevice device;
    std::mt19937_64 rng;
    std::size_t server;      // index in Options::servers of the address it connects to next
    std::uint64_t links = 0;  // links made so far
  };

  asio::awaitable<void> keep_connected(Member& member);
  asio::awaitable<bool> link(Member& member);
  void move_on(Member& member);
  asio::awaitable<void> session(Member& member, asio::ip::tcp::socket& socket, bool& answered);
  asio::awaitable<Bytes> exchange(Member& member, asio::ip::tcp::socket& socket, const Bytes& frame, bool pulse);
  asio::awaitable<void> print_summaries();
  void mark_online();
  void stop();
  Steady::duration interval() const;

  const Options& options_;
  const Output& output_;
  std::vector<std::unique_ptr<Member>> members_;
  asio::io_context io_;  // after members_: its pending coroutines go first
  Stats stats_;
  std::vector<std::uint32_t> pulse_latency_us_;  // LifePulse round trips in the measured window
  Stats window_start_;
  Steady::time_point started_ = Steady::now();
  Steady::time_point window_started_ = Steady::now();
  bool window_open_ = false;
};

}  // namespace kestrin::devsim
