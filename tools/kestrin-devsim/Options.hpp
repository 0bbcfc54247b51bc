// Command-line options of kestrin-devsim: which devices to simulate, where to connect and how they behave.
#pragma once
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "ServerAddress.hpp"

namespace kestrin::devsim {

enum class Verbosity { quiet, normal, verbose };

struct Options {
  std::vector<ServerAddress> servers;  // in order; device i starts on servers[i mod N], then goes round them
  double reconnect = 0.2;             // seconds before connecting again; doubles while links fail unanswered
  std::vector<std::string> imeis;     // every simulated device, in order
  double interval = 10.0;             // seconds between LifePulse frames; 0 = next one as soon as answered
  std::string voltage = "12.5";       // reported as whole volts, 0, fractional digits
  double duration = 0.0;              // seconds until a clean exit; 0 = run forever
  std::uint64_t seed = 1;
  double events_per_minute = 0.0;     // random access events 01/02/03 per device
  int users = 0;                      // initial users on each device
  std::int64_t balance_hundredths = 1250;
  bool register_devices = false;
  bool register_only = false;         // register, then exit without simulating
  bool together = false;              // every device connects at the start instead of spread over one interval
  std::optional<std::uint16_t> admin_port;
  std::string operator_name;          // the account --register logs in as (default $KESTRIN_OPERATOR or admin)
  Verbosity verbosity = Verbosity::normal;
  bool help = false;
};

struct UsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Parses argv; throws UsageError with a one-line reason for anything it cannot accept.
Options parse_options(int argc, char** argv);

std::string usage_text();

// "12.5" -> {12, 0, 5}: the three LifePulse payload bytes. Throws UsageError for anything else.
std::vector<std::uint8_t> voltage_bytes(const std::string& voltage);

// "12.50" -> 1250. Throws UsageError for a malformed amount.
std::int64_t parse_amount(const std::string& amount);

}  // namespace kestrin::devsim
