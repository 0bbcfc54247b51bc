// kestrinctl's command line: exit statuses, usage errors, and a cursor over the words of a command.
#pragma once
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace kestrinctl {

enum ExitStatus : int {
  kOk = 0,
  kRefused = 1,         // the service (or the operation itself) refused: e.g. the IMEI exists already
  kAuthRejected = 2,    // the channel key was not accepted, either way
  kConnRefused = 3,     // nothing listens on the port
  kConnLost = 4,        // the connection ended before a complete response (or the response was not one)
  kUsage = 64,          // bad command line
};

// A command line that cannot be carried out; the text says why.
struct UsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// A refusal to report with exit status 1 (the service's own message has been printed already, if any).
struct Refusal : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Help text of a command group (or of the whole tool), printed on --help; thrown to stop and print it.
struct HelpRequested {
  std::string text;
};

class Args {
 public:
  Args(std::vector<std::string> words, std::string help) : words_(std::move(words)), help_(std::move(help)) {}

  bool empty() const { return next_ >= words_.size(); }
  // The next word; UsageError naming `what` when there is none. "--help" anywhere stops with the help text.
  std::string take(const char* what);
  std::optional<std::string> take_if_any();
  // The value of an option already taken ("--daily 5" -> "5").
  std::string value_of(const std::string& option) { return take(option.c_str()); }
  // UsageError unless every word was used.
  void finish() const;
  const std::string& help() const { return help_; }
  // Replaces the help shown for the words that follow (a command group narrows it).
  void set_help(std::string help) { help_ = std::move(help); }

 private:
  std::vector<std::string> words_;
  std::size_t next_ = 0;
  std::string help_;
};

std::int64_t parse_int(const std::string& text, const std::string& what);
// A decimal number ("20", "11.5"), else UsageError naming WHAT.
double parse_number(const std::string& text, const std::string& what);
// Exactly 15 decimal digits, else UsageError.
std::string parse_imei(const std::string& text);

}  // namespace kestrinctl
