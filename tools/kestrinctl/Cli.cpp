// Word cursor and the checks every command shares.
#include "Cli.hpp"

#include <charconv>

#include "common/Locations.hpp"

namespace kestrinctl {

// Hands out the words of a command line one at a time and turns words into checked values. take()
// and take_if_any() advance next_, while finish() only looks at what is left. Both ways throw the
// help text set at that moment, so set_help() has to run before the words it covers. Bad input
// leaves as UsageError.
std::string Args::take(const char* what) {
  auto word = take_if_any();
  if (!word) throw UsageError(std::string("missing ") + what);
  return *word;
}

std::optional<std::string> Args::take_if_any() {
  if (empty()) return std::nullopt;
  std::string word = words_[next_++];
  if (word == "--help" || word == "-h") throw HelpRequested{help_};
  return word;
}

void Args::finish() const {
  if (empty()) return;
  const std::string& word = words_[next_];
  if (word == "--help" || word == "-h") throw HelpRequested{help_};
  throw UsageError("unexpected argument '" + word + "'");
}

std::int64_t parse_int(const std::string& text, const std::string& what) {
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // For "12x" parsing stops at the x, so end falls short of the text; an empty text or a value
  // beyond 64 bits sets error instead.
  if (error != std::errc() || end != text.data() + text.size()) {
    throw UsageError(what + " must be a whole number, not '" + text + "'");
  }
  return value;
}

double parse_number(const std::string& text, const std::string& what) {
  double value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) {
    throw UsageError(what + " must be a number, not '" + text + "'");
  }
  return value;
}

std::string parse_imei(const std::string& text) {
  if (!kestrin::is_valid_imei(text)) throw UsageError("an IMEI is exactly 15 decimal digits, not '" + text + "'");
  return text;
}

}  // namespace kestrinctl
