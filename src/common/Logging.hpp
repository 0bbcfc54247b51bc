// Logging of every Kestrin program: one layout, named loggers sharing one set of sinks.
#pragma once
#include <exception>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include <spdlog/spdlog.h>

#include "common/Bytes.hpp"

namespace kestrin::logging {

// Bytes logged as lower-case hexadecimal text. The text is made only when a line is written, so a DEBUG line that
// shows a frame costs nothing while DEBUG is off: SPDLOG_LOGGER_DEBUG(log, "Received data: {}", Hex{frame}).
struct Hex {
  std::span<const std::uint8_t> bytes;
};

// Line layout: "YYYY-MM-DD HH:MM:SS,mmm  line  LEVEL    name: message".
// file: append to that file; nullopt: standard error. threshold: lowest level written.
// A file that cannot be opened (no right to write it, its folder missing) gives standard error and a WARNING.
void setup(const std::optional<std::filesystem::path>& file, spdlog::level::level_enum threshold);

// The named logger (created on first use); all loggers write to the sinks set up above.
std::shared_ptr<spdlog::logger> get(const std::string& name);

// Adds or removes a sink behind every logger (tests capture lines this way).
void add_sink(spdlog::sink_ptr sink);
void remove_sink(spdlog::sink_ptr sink);

// The text logged after a message "with its trace": exception type and message.
std::string trace(const std::exception& error);
std::string trace(std::exception_ptr error);

// KESTRIN_LOG_LEVEL (debug, info, warning, error, critical) or the given default.
spdlog::level::level_enum threshold_from_env(spdlog::level::level_enum fallback);

}  // namespace kestrin::logging

template <>
struct fmt::formatter<kestrin::logging::Hex> : fmt::formatter<std::string_view> {
  template <typename FormatContext>
  auto format(const kestrin::logging::Hex& hex, FormatContext& context) const {
    return fmt::formatter<std::string_view>::format(kestrin::to_hex(hex.bytes), context);
  }
};

// Call sites use spdlog's macros so that the source line reaches the layout, e.g.
//   SPDLOG_LOGGER_INFO(log, "Serving on {}:{}", host, port);
