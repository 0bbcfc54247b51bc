// Process-wide logging: every named logger writes through one distributing sink in the Kestrin line layout.
#include "common/Logging.hpp"

#include <cxxabi.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdlib>
#include <iterator>
#include <mutex>
#include <typeinfo>
#include <unordered_map>

#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/sinks/dist_sink.h>
#include <spdlog/sinks/stdout_sinks.h>

namespace kestrin::logging {

namespace {

// The level names of the layout; trace lines are shown as DEBUG.
std::string_view level_name(spdlog::level::level_enum level) {
  // Values without a case, such as off, give an empty name, which the layout still pads to its
  // full width.
  switch (level) {
    case spdlog::level::trace:
    case spdlog::level::debug: return "DEBUG";
    case spdlog::level::info: return "INFO";
    case spdlog::level::warn: return "WARNING";
    case spdlog::level::err: return "ERROR";
    case spdlog::level::critical: return "CRITICAL";
    default: return "";
  }
}

class LevelNameFlag : public spdlog::custom_flag_formatter {
 public:
  void format(const spdlog::details::log_msg& msg, const std::tm&, spdlog::memory_buf_t& dest) override {
    // Seven columns fit "WARNING", the longest name; "INFO" gets three trailing spaces, so the
    // logger names after it line up.
    fmt::format_to(std::back_inserter(dest), "{:<7}", level_name(msg.level));
  }
  // spdlog requires custom flags to be cloneable, because cloning a pattern_formatter clones its
  // flags too. The class has no state, so a new object is an exact copy.
  std::unique_ptr<custom_flag_formatter> clone() const override { return std::make_unique<LevelNameFlag>(); }
};

// The source line of the call site, 0 when the line was logged without one.
class SourceLineFlag : public spdlog::custom_flag_formatter {
 public:
  void format(const spdlog::details::log_msg& msg, const std::tm&, spdlog::memory_buf_t& dest) override {
    fmt::format_to(std::back_inserter(dest), "{:<4}", msg.source.empty() ? 0 : msg.source.line);
  }
  std::unique_ptr<custom_flag_formatter> clone() const override { return std::make_unique<SourceLineFlag>(); }
};

std::unique_ptr<spdlog::formatter> make_formatter() {
  auto formatter = std::make_unique<spdlog::pattern_formatter>();
  // The flags must be added before set_pattern(), which compiles the pattern and looks up '~' and
  // '*' at that moment.
  formatter->add_flag<SourceLineFlag>('~').add_flag<LevelNameFlag>('*').set_pattern(
      "%Y-%m-%d %H:%M:%S,%e  %~  %*  %n: %v");
  return formatter;
}

// The mutex guards output, threshold and loggers. The sinks pointer is not reassigned after
// construction, and dist_sink_mt locks its own list, which is why add_sink() and remove_sink()
// work without the mutex.
struct State {
  std::mutex mutex;
  // Each logger made by get() holds this one sink. Changing the outputs inside it therefore
  // reaches loggers that were handed out before setup() ran.
  std::shared_ptr<spdlog::sinks::dist_sink_mt> sinks = std::make_shared<spdlog::sinks::dist_sink_mt>();
  // Remembered so that a repeated setup() takes out just the earlier output and leaves sinks added
  // through add_sink() in place.
  spdlog::sink_ptr output;  // the file or standard error chosen by setup()
  spdlog::level::level_enum threshold = spdlog::level::info;
  std::unordered_map<std::string, std::shared_ptr<spdlog::logger>> loggers;
};

// Never destroyed, so that loggers stay usable while other static objects are torn down.
State& state() {
  static State& instance = *new State;
  return instance;
}

spdlog::sink_ptr make_output(const std::optional<std::filesystem::path>& file) {
  if (file) return std::make_shared<spdlog::sinks::basic_file_sink_mt>(file->string());
  return std::make_shared<spdlog::sinks::stderr_sink_mt>();
}

std::string demangled(const char* name) {
  int status = 0;
  // __cxa_demangle returns a malloc'ed buffer, so it must be released with free and not delete. On
  // failure the raw name is returned.
  std::unique_ptr<char, decltype(&std::free)> text(abi::__cxa_demangle(name, nullptr, nullptr, &status), &std::free);
  return status == 0 && text ? std::string(text.get()) : std::string(name);
}

}  // namespace

void setup(const std::optional<std::filesystem::path>& file, spdlog::level::level_enum threshold) {
  spdlog::sink_ptr output;
  std::string failure;
  try {
    output = make_output(file);
  } catch (const spdlog::spdlog_ex& error) {
    // The failure is only noted here; the warning has to wait until a working output is installed.
    failure = error.what();
    output = make_output(std::nullopt);
  }
  // Set before the sink joins the list, so no line goes out in spdlog's default layout.
  output->set_formatter(make_formatter());
  {
    State& s = state();
    std::lock_guard lock(s.mutex);
    if (s.output) s.sinks->remove_sink(s.output);
    s.sinks->add_sink(output);
    s.output = output;
    s.threshold = threshold;
    // A logger keeps its own level, so those created earlier must be updated one by one; later
    // ones take the threshold in get().
    for (auto& [name, logger] : s.loggers) logger->set_level(threshold);
  }
  // Logged after the inner block has released the mutex: get() locks the same non-recursive mutex
  // and would deadlock inside it.
  if (!failure.empty())
    SPDLOG_LOGGER_WARN(get("Logging"), "Cannot write the log file {}: {}; logging to standard error", file->string(),
                       failure);
}

std::shared_ptr<spdlog::logger> get(const std::string& name) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  // operator[] inserts a null pointer for a new name, and the reference lets the code below fill
  // that entry in place.
  auto& logger = s.loggers[name];
  if (!logger) {
    logger = std::make_shared<spdlog::logger>(name, s.sinks);
    logger->set_level(s.threshold);
    // Lines of INFO and above are flushed at once; DEBUG lines may stay buffered until a later
    // flush.
    logger->flush_on(spdlog::level::info);
    // register_logger throws when the name is already taken in spdlog's registry, so an existing
    // entry there is left alone.
    if (!spdlog::get(name)) spdlog::register_logger(logger);
  }
  return logger;
}

void add_sink(spdlog::sink_ptr sink) {
  // Replaces whatever formatter the caller gave the sink, so its lines have the same layout as the
  // main output.
  sink->set_formatter(make_formatter());
  state().sinks->add_sink(std::move(sink));
}

void remove_sink(spdlog::sink_ptr sink) { state().sinks->remove_sink(std::move(sink)); }

// typeid on a reference to a polymorphic class gives the dynamic type: a std::runtime_error("x")
// passed as std::exception still reads "std::runtime_error: x".
std::string trace(const std::exception& error) { return demangled(typeid(error).name()) + ": " + error.what(); }

std::string trace(std::exception_ptr error) {
  if (!error) return {};
  try {
    // An exception_ptr gives no direct access to its object, so it is rethrown and caught to reach
    // the overload above.
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return trace(e);
  } catch (...) {
    return "unknown exception";
  }
}

spdlog::level::level_enum threshold_from_env(spdlog::level::level_enum fallback) {
  const char* value = std::getenv("KESTRIN_LOG_LEVEL");
  if (value == nullptr) return fallback;
  std::string name(value);
  // The cast to unsigned char matters: tolower is undefined for negative values other than EOF,
  // which plain char can yield for non-ASCII bytes.
  std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
  static const std::unordered_map<std::string, spdlog::level::level_enum> levels{
      {"debug", spdlog::level::debug}, {"info", spdlog::level::info},         {"warning", spdlog::level::warn},
      {"error", spdlog::level::err},   {"critical", spdlog::level::critical}};
  // The whole name must match after lowering: "Warning" is accepted, while "warn", "trace" or a
  // name with spaces gives the fallback.
  const auto it = levels.find(name);
  return it == levels.end() ? fallback : it->second;
}

}  // namespace kestrin::logging
