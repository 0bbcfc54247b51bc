// Service.conf: read with lower-case keys, created with the defaults when missing, reset when broken.
#include "common/ServerConfig.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "common/AtomicFile.hpp"
#include "common/Locations.hpp"
#include "common/Logging.hpp"

namespace kestrin {

namespace fs = std::filesystem;

namespace {

constexpr unsigned short DEFAULT_ADMIN_PORT = 6000;

// The logger is fetched on first use, not during static initialisation. It still follows a later
// setup(), because loggers share the sinks and have their level updated.
const std::shared_ptr<spdlog::logger>& config_log() {
  static const auto logger = logging::get("ServerConfig");
  return logger;
}

std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("Cannot read " + path.string());
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Keys folded to lower case; of two keys that fold alike, the later one's value wins in the earlier one's place.
ConfigMap fold_keys(const ConfigMap& parsed) {
  ConfigMap folded = ConfigMap::object();
  // For {"Host": "a", "port": "1", "HOST": "b"} the result is host "b" followed by port "1":
  // assigning to an existing key keeps its position.
  for (const auto& [key, value] : parsed.items()) folded[lower(key)] = value;
  return folded;
}

// Tests presence only; the types and values of the three entries are not looked at. Keys must
// already be folded, since the lookup is case-sensitive.
bool has_required_keys(const ConfigMap& config) {
  return config.contains("host") && config.contains("port") && config.contains("gui_port");
}

ConfigMap reset_to_defaults(const fs::path& path) {
  // Written before returning, so an exception from the write reaches the caller instead of the
  // defaults.
  write_server_config(path, DEFAULT_SERVER_CONF());
  return DEFAULT_SERVER_CONF();
}

}  // namespace

const ConfigMap& DEFAULT_SERVER_CONF() {
  // Each inner pair starts with a string, which makes nlohmann build an object and not an array.
  // The ports are text, not numbers.
  static const ConfigMap defaults = {{"host", "0.0.0.0"}, {"port", "12345"}, {"gui_port", "6000"}};
  return defaults;
}

std::optional<ConfigMap> read_server_config(const fs::path& path) {
  if (!fs::exists(path)) return std::nullopt;
  // With exceptions turned off, malformed JSON yields a discarded value. It fails is_object() just
  // as a valid array or number does, so both end as nullopt.
  const ConfigMap parsed = ConfigMap::parse(read_file(path), nullptr, false);
  if (!parsed.is_object()) return std::nullopt;
  return fold_keys(parsed);
}

ConfigMap get_server_config(const fs::path& path) {
  // A missing file is handled apart from a broken one, as read_server_config() returns nullopt for
  // both: creating the file is normal and logs no error.
  if (!fs::exists(path)) return reset_to_defaults(path);
  const std::optional<ConfigMap> config = read_server_config(path);
  if (!config) {
    SPDLOG_LOGGER_ERROR(config_log(), "Error reading server config, reset to default!");
    return reset_to_defaults(path);
  }
  if (!has_required_keys(*config)) {
    SPDLOG_LOGGER_ERROR(config_log(), "Rest server config to default!");
    // The whole file is replaced, so entries that were present, including additional keys, are
    // lost when one required key is absent.
    return reset_to_defaults(path);
  }
  return *config;
}

ConfigMap get_server_config() { return get_server_config(locations().SERVICE_CONF_PATH); }

void write_server_config(const fs::path& path, const ConfigMap& config) {
  // Assembled by hand because dump() without indentation puts no space after commas and colons.
  // Nested values still go through dump() and stay compact, such as {"a":1}.
  std::string text = "{";
  for (const auto& [key, value] : config.items()) {
    if (text.size() > 1) text += ", ";
    text += ConfigMap(key).dump(-1, ' ', true) + ": " + value.dump(-1, ' ', true);
  }
  text += "}";
  replace_file(path, text);
}

unsigned short admin_port() {
  const char* value = std::getenv("KESTRIN_ADMIN_PORT");
  if (value == nullptr) return DEFAULT_ADMIN_PORT;
  const std::string_view text(value);
  unsigned int port = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), port);
  // The end test rejects trailing text such as "6000x", and an empty value is already a from_chars
  // error. Parsing into an unsigned int lets 70000 be seen as too large, where an unsigned short
  // would wrap it to 4464.
  if (error != std::errc() || end != text.data() + text.size() || port < 1 || port > 65535) return DEFAULT_ADMIN_PORT;
  return static_cast<unsigned short>(port);
}

}  // namespace kestrin
