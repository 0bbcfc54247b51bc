// HandOver: runs the alert command for every alert raised and cleared, on threads of its own: the alert as one
// JSON object on standard input, no shell, a time limit, a few at once and a bounded queue.
#pragma once
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <spdlog/spdlog.h>

namespace kestrin::alerts {

struct HandOverLimits {
  std::chrono::milliseconds time_limit{std::chrono::seconds(10)};  // then the command is killed
  std::size_t runners = 4;                                        // commands at once
  std::size_t queue = 1000;                                       // waiting inputs; beyond, the oldest goes
};

class HandOver {
 public:
  using CommandFn = std::function<std::string()>;  // the command's path, empty for none

  explicit HandOver(CommandFn command, HandOverLimits limits = {});
  // Drops the waiting inputs and waits for the running commands (each ends within the time limit).
  ~HandOver();
  HandOver(const HandOver&) = delete;
  HandOver& operator=(const HandOver&) = delete;

  // Queues one input for the command the file names when a runner takes it. Thread-safe, never blocks.
  void submit(std::string input);

 private:
  void runner(const std::stop_token& stop);
  void run(const std::string& command, const std::string& input) const;

  CommandFn command_;
  HandOverLimits limits_;
  std::shared_ptr<spdlog::logger> log_;
  std::mutex mutex_;
  std::condition_variable_any changed_;
  std::deque<std::string> waiting_;
  bool overflow_warned_ = false;
  std::vector<std::jthread> runners_;
};

}  // namespace kestrin::alerts
