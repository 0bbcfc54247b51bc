// Reads the gateway's name and checks that it can stand in a log line and a notification as it is.
#include "server/fleet/GatewayName.hpp"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <stdexcept>

#include "common/ServerConfig.hpp"

namespace kestrin::fleet {
namespace {

// The limit counts bytes. The error message in gateway_name spells the number out, so the two must
// change together.
constexpr std::size_t kLongestName = 128;

// A missing file, a missing key and a value that is not a string all give an empty name, which
// sends gateway_name on to the host name.
std::string configured_name(const std::filesystem::path& config) {
  const std::optional<ConfigMap> read = read_server_config(config);
  if (!read || !read->contains("gateway") || !read->at("gateway").is_string()) return {};
  return read->at("gateway").get<std::string>();
}

std::string host_name() {
  char name[256] = {};
  // One byte is held back because gethostname need not terminate a name it cuts short; the zeroed
  // last byte does.
  if (::gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') return "localhost";
  return name;
}

// The parameter is unsigned because isalnum is undefined for negative values, which bytes above
// 127 can be as plain char.
bool allowed(unsigned char c) { return std::isalnum(c) != 0 || std::string_view(".-_:@").find(c) != std::string_view::npos; }

}  // namespace

std::string gateway_name(const std::filesystem::path& config, unsigned short device_port) {
  const char* environment = std::getenv("KESTRIN_GATEWAY");
  std::string name = environment != nullptr ? environment : "";
  if (name.empty()) name = configured_name(config);
  if (name.empty()) name = host_name() + ":" + std::to_string(device_port);
  if (name.size() > kLongestName || !std::all_of(name.begin(), name.end(), allowed))
    throw std::invalid_argument("The gateway name '" + name +
                                "' is not valid: at most 128 letters, digits and . - _ : @");
  return name;
}

}  // namespace kestrin::fleet
