// Parses the command line of kestrin-devsim into Options.
#include "Options.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string_view>

#include "common/Locations.hpp"

namespace kestrin::devsim {
namespace {

// The longest --reconnect: a device that waits an hour to come back has as good as left the fleet.
constexpr int max_reconnect_seconds = 3600;

// The target type sets the accepted range: std::from_chars reports a value that does not fit T as
// an error, so 65536 for a std::uint16_t port throws instead of wrapping to 0. It also skips no
// leading blanks and takes no plus sign, and a minus sign is accepted for signed types only.
template <typename T>
T parse_integer(std::string_view text, std::string_view what) {
  T value{};
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars stops quietly at the first character it cannot use, so "12x" parses as 12 without
  // an error; comparing end with the end of the text is what rejects it.
  if (error != std::errc{} || end != text.data() + text.size())
    throw UsageError(std::string(what) + " is not a whole number: " + std::string(text));
  return value;
}

double parse_seconds(std::string_view text, std::string_view what) {
  // strtod needs a terminated string, which a string_view does not promise.
  const std::string copy(text);
  char* end = nullptr;
  const double value = std::strtod(copy.c_str(), &end);
  // Empty text has to be refused by itself, because strtod then leaves end at the start, which is
  // also the end. The isfinite test is there because strtod accepts "inf" and "nan" and turns an
  // overflow such as 1e999 into infinity. Zero passes; an option that cannot take it checks that
  // separately.
  if (copy.empty() || end != copy.c_str() + copy.size() || !std::isfinite(value) || value < 0)
    throw UsageError(std::string(what) + " is not a number of seconds: " + copy);
  return value;
}

// Keeps the order given and does not look for duplicates. A trailing comma is harmless, since the
// rest is then empty and the loop ends; an empty list gives an empty vector, which parse_options
// judges later.
std::vector<std::string> split_imeis(std::string_view list) {
  std::vector<std::string> imeis;
  while (!list.empty()) {
    const auto comma = list.find(',');
    const std::string imei(list.substr(0, comma));
    if (!is_valid_imei(imei)) throw UsageError("IMEI must be 15 decimal digits: " + imei);
    imeis.push_back(imei);
    // The npos case must be handled apart: npos + 1 wraps to 0, so substr would return the same
    // list again and the loop would not end.
    list = comma == std::string_view::npos ? std::string_view{} : list.substr(comma + 1);
  }
  return imeis;
}

// Counts upward from base as a number: base 350000000000001 with count 3 gives the IMEIs ending in
// 001, 002 and 003.
std::vector<std::string> numbered_imeis(const std::string& base, int count) {
  if (!is_valid_imei(base)) throw UsageError("--base-imei must be 15 decimal digits: " + base);
  const auto first = parse_integer<std::uint64_t>(base, "--base-imei");
  std::vector<std::string> imeis;
  for (int i = 0; i < count; ++i) {
    std::string imei = std::to_string(first + static_cast<std::uint64_t>(i));
    // Going through an integer loses leading zeros, so they are put back: 000000000000009 plus 1
    // prints as "10" and gets 13 zeros in front.
    if (imei.size() < 15) imei.insert(0, 15 - imei.size(), '0');
    // The successor of 999999999999999 has 16 digits, which the padding leaves alone and this
    // check refuses.
    if (!is_valid_imei(imei)) throw UsageError("--count runs past the last 15-digit IMEI");
    imeis.push_back(imei);
  }
  return imeis;
}

// Adds to the list rather than replacing it, so --server can be repeated. The order counts: Fleet
// starts device i on address i mod N and moves on through the list from there.
void append_servers(std::vector<ServerAddress>& servers, std::string_view list) {
  const auto more = parse_servers(list);
  servers.insert(servers.end(), more.begin(), more.end());
}

// The addresses the devices connect to: those of --server, else the one of --host and --port.
void settle_servers(Options& options, const std::optional<std::string>& host, std::optional<std::uint16_t> port) {
  // Leaves at least one address in the list, which Fleet relies on when it takes a remainder by
  // the list's size.
  if (options.servers.empty()) options.servers.push_back({host.value_or("127.0.0.1"), port.value_or(12345)});
  else if (host || port) throw UsageError("give either --server or --host/--port, not both");
}

// Each option that takes a value reads it here; throws when the value is missing.
struct ArgReader {
  int argc;
  char** argv;
  // Starts at 1 because argv[0] is the program's name.
  int index = 1;
  std::string_view value(std::string_view option) {
    if (index + 1 >= argc) throw UsageError(std::string(option) + " needs a value");
    // Moves index onto the value, so the loop's own increment in parse_options then lands on the
    // next option. The value is taken as it stands, even if it begins with a dash.
    return argv[++index];
  }
};

}  // namespace

// The parts on either side of the dot are read as separate whole numbers: "12.5" gives the bytes
// 12, 0, 5, and "12" gives 12, 0, 0. "12." throws, because the part after the dot is empty.
std::vector<std::uint8_t> voltage_bytes(const std::string& voltage) {
  const auto dot = voltage.find('.');
  const std::string_view whole = std::string_view(voltage).substr(0, dot);
  const std::string_view tenths = dot == std::string::npos ? "0" : std::string_view(voltage).substr(dot + 1);
  const auto volts = parse_integer<unsigned>(whole, "--voltage");
  const auto fraction = parse_integer<unsigned>(tenths, "--voltage");
  // Checked before the casts, which would otherwise cut 256 down to 0.
  if (volts > 255 || fraction > 255) throw UsageError("--voltage parts must fit in one byte each: " + voltage);
  return {static_cast<std::uint8_t>(volts), 0, static_cast<std::uint8_t>(fraction)};
}

// Works in whole hundredths so that no rounding enters: "12.5" becomes 12 * 100 + 50 = 1250, and
// "12" becomes 1200.
std::int64_t parse_amount(const std::string& amount) {
  const auto dot = amount.find('.');
  const auto whole = parse_integer<std::int64_t>(std::string_view(amount).substr(0, dot), "--balance");
  std::string cents = dot == std::string::npos ? "00" : amount.substr(dot + 1);
  // A single decimal means tenths, so the zero goes on the right; without it "12.5" would count as
  // 12.05.
  if (cents.size() == 1) cents += '0';
  // Coming after the padding, this refuses both "12." with no decimals and "12.345" with three.
  if (cents.size() != 2) throw UsageError("--balance takes at most two decimals: " + amount);
  if (whole < 0) throw UsageError("--balance must not be negative: " + amount);
  return whole * 100 + parse_integer<std::int64_t>(cents, "--balance");
}

// Reads all arguments first and checks afterwards how they fit together, so their order on the
// command line does not matter for those checks. Where an option simply assigns its value, the
// last use wins. Throws UsageError on bad input.
Options parse_options(int argc, char** argv) {
  Options options;
  const char* operator_name = std::getenv("KESTRIN_OPERATOR");
  // An empty variable counts as unset. --operator is read later, in the loop, and so overrides
  // both the environment and the default.
  options.operator_name = operator_name != nullptr && *operator_name != '\0' ? operator_name : "admin";
  std::optional<int> count;
  std::string base_imei = "350000000000001";
  // Optional, like count, so that an explicitly given value can be told from a default when
  // conflicts are checked after the loop.
  std::optional<std::string> host;
  std::optional<std::uint16_t> port;
  for (ArgReader args{argc, argv}; args.index < argc; ++args.index) {
    const std::string_view arg = argv[args.index];
    if (arg == "--help" || arg == "-h") options.help = true;
    else if (arg == "-q") options.verbosity = Verbosity::quiet;
    else if (arg == "-v") options.verbosity = Verbosity::verbose;
    else if (arg == "--register") options.register_devices = true;
    else if (arg == "--register-only") options.register_devices = options.register_only = true;
    else if (arg == "--together") options.together = true;
    else if (arg == "--server") append_servers(options.servers, args.value(arg));
    else if (arg == "--host") host = args.value(arg);
    else if (arg == "--port") port = parse_integer<std::uint16_t>(args.value(arg), arg);
    else if (arg == "--reconnect") options.reconnect = parse_seconds(args.value(arg), arg);
    else if (arg == "--admin-port") options.admin_port = parse_integer<std::uint16_t>(args.value(arg), arg);
    else if (arg == "--operator") options.operator_name = args.value(arg);
    else if (arg == "--imei") options.imeis = split_imeis(args.value(arg));
    else if (arg == "--count") count = parse_integer<int>(args.value(arg), arg);
    else if (arg == "--base-imei") base_imei = args.value(arg);
    else if (arg == "--interval") options.interval = parse_seconds(args.value(arg), arg);
    else if (arg == "--duration") options.duration = parse_seconds(args.value(arg), arg);
    else if (arg == "--events-per-minute") options.events_per_minute = parse_seconds(args.value(arg), arg);
    else if (arg == "--seed") options.seed = parse_integer<std::uint64_t>(args.value(arg), arg);
    else if (arg == "--users") options.users = parse_integer<int>(args.value(arg), arg);
    else if (arg == "--voltage") options.voltage = args.value(arg);
    else if (arg == "--balance") options.balance_hundredths = parse_amount(std::string(args.value(arg)));
    else throw UsageError("unknown option: " + std::string(arg));
  }
  // Returns ahead of the checks below, so --help works without naming any device; the options are
  // then not validated as a set and the device list may be empty.
  if (options.help) return options;
  // Called only for its checks: a bad voltage fails here, before Fleet's constructor converts it
  // again.
  voltage_bytes(options.voltage);
  if (options.users < 0 || options.users > 999) throw UsageError("--users must lie in 0..999");
  // Zero must be refused because Fleet doubles this wait after failed links, and zero doubled
  // stays zero: a device would retry without pause.
  if (options.reconnect <= 0 || options.reconnect > max_reconnect_seconds)
    throw UsageError("--reconnect must be more than 0 and at most " + std::to_string(max_reconnect_seconds) +
                     " seconds");
  settle_servers(options, host, port);
  if (count) {
    if (!options.imeis.empty()) throw UsageError("give either --imei or --count, not both");
    // numbered_imeis would return an empty list for zero or a negative count, so this gives the
    // clearer message.
    if (*count < 1) throw UsageError("--count must be at least 1");
    options.imeis = numbered_imeis(base_imei, *count);
  }
  if (options.imeis.empty()) throw UsageError("no devices: give --imei LIST or --count N");
  return options;
}

// The defaults and limits quoted in the text are typed by hand. Port 12345, the base IMEI and the
// 5 s back-off limit, for example, also stand in the code and have to be changed in both places.
std::string usage_text() {
  return R"(Usage: kestrin-devsim (--imei IMEI[,IMEI...] | --count N [--base-imei B]) [options]
Simulates TRAVIK devices on the device link of a Kestrin service.

  --server HOST:PORT      a service address (IPv6 as [::1]:12345); repeat it or give a comma-separated list for
                          several: device i starts on address i mod N and moves to the next one whenever its link
                          is lost or cannot be made; not with --host/--port
  --host HOST             service address when no --server is given (default 127.0.0.1)
  --port PORT             device port when no --server is given (default 12345)
  --reconnect SECONDS     wait before connecting again after a lost link, may be fractional (default 0.2), times
                          a jitter of 1 to 1.5; it doubles, up to 5 s, while links fail before the service answers
  --imei LIST             comma-separated 15-digit IMEIs
  --count N               N devices with the IMEIs B, B+1, ... (--base-imei, default 350000000000001)
  --interval SECONDS      LifePulse period, may be fractional (default 10; 0 = closed loop)
  --together              every device connects at once at the start, as a fleet does after an outage
                          (by default a fleet's devices start spread over one interval)
  --voltage V             reported voltage, e.g. 12.5 (default 12.5)
  --balance AMOUNT        SIM balance reported for command 09 (default 12.50)
  --users N               initial users 1..N on each device (phone: last 5 IMEI digits, then the index)
  --events-per-minute R   random access events 01/02/03 per device
  --seed S                seed of the random events and back-off jitter (default 1)
  --duration SECONDS      exit 0 after this time (default 0 = forever)
  --register              create the devices through the admin channel first (bulk requests)
  --register-only         create the devices, then exit without simulating them
  --admin-port PORT       admin port (default $KESTRIN_ADMIN_PORT or 6000); password from $KESTRIN_PASSWORD
  --operator NAME         the account --register logs in as (default $KESTRIN_OPERATOR or admin)
  -q                      summary lines only
  -v                      also every frame sent and received
  --help                  this text

Summary lines (also with -q): "summary:" every 5 s; "registered:" after --register, with the time the requests
took; "all online:" once, when every device has been answered for the first time, with the time since the start
and the LifePulse round-trip p99 until then; "final:" at the end, over the window that opens at "all online".
With several addresses, "summary:" and "final:" end with the count of reconnections (links made again after a
device's first).
)";
}

}  // namespace kestrin::devsim
