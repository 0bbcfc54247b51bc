// Captures the log lines written while a test runs, so tests can check exact texts and levels.
#pragma once
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <spdlog/sinks/base_sink.h>

#include "common/Logging.hpp"

namespace kestrin::testing {

struct LoggedLine {
  spdlog::level::level_enum level;
  std::string logger;
  std::string text;
};

class LogCapture {
 public:
  LogCapture();
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<LoggedLine> lines() const;
  // True when a line with exactly this text (and level) was logged.
  bool contains(spdlog::level::level_enum level, const std::string& text) const;
  // Number of lines at this level.
  std::size_t count(spdlog::level::level_enum level) const;

 private:
  class Sink;
  std::shared_ptr<Sink> sink_;
};

}  // namespace kestrin::testing
