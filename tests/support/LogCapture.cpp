// A sink that keeps every line logged while a LogCapture lives.
#include "support/LogCapture.hpp"

#include <algorithm>

namespace kestrin::testing {

// Registers a sink for the object's lifetime and answers queries from copies of the lines it
// stored. Logging threads may append while a test reads, so both sides hold the base sink's mutex.
class LogCapture::Sink : public spdlog::sinks::base_sink<std::mutex> {
 public:
  std::vector<LoggedLine> lines() {
    // base_sink already holds mutex_ when it calls sink_it_, so locking it here keeps the copy
    // from racing with an append.
    std::lock_guard lock(mutex_);
    return lines_;
  }

 protected:
  void sink_it_(const spdlog::details::log_msg& msg) override {
    // The message only views the logger's buffers during this call, so name and text are copied.
    // The payload is the bare text, before any pattern adds time or level.
    lines_.push_back({msg.level, std::string(msg.logger_name.begin(), msg.logger_name.end()),
                      std::string(msg.payload.begin(), msg.payload.end())});
  }
  void flush_() override {}

 private:
  std::vector<LoggedLine> lines_;
};

LogCapture::LogCapture() : sink_(std::make_shared<Sink>()) { logging::add_sink(sink_); }
LogCapture::~LogCapture() { logging::remove_sink(sink_); }

std::vector<LoggedLine> LogCapture::lines() const { return sink_->lines(); }

bool LogCapture::contains(spdlog::level::level_enum level, const std::string& text) const {
  const auto all = lines();
  return std::any_of(all.begin(), all.end(), [&](const LoggedLine& l) { return l.level == level && l.text == text; });
}

std::size_t LogCapture::count(spdlog::level::level_enum level) const {
  const auto all = lines();
  return static_cast<std::size_t>(std::count_if(all.begin(), all.end(), [&](const LoggedLine& l) { return l.level == level; }));
}

}  // namespace kestrin::testing
