// Reads and writes the "HOST:PORT" service addresses of --server.
#include "ServerAddress.hpp"

#include <charconv>

#include "Options.hpp"

namespace kestrin::devsim {
namespace {

// Turns the comma-separated --server list into host and port pairs, and such a pair back into
// text. parse_servers cuts the list at commas, parse_server separates host from port, and
// parse_port checks the number; the first bad item throws UsageError, so no partial list is
// returned.
std::uint16_t parse_port(std::string_view text, std::string_view item) {
  unsigned value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The end check rejects trailing characters, such as "80x", which from_chars would otherwise
  // accept as 80.
  if (text.empty() || error != std::errc{} || end != text.data() + text.size() || value < 1 || value > 65535)
    throw UsageError("--server port must be a number in 1..65535: " + std::string(item));
  return static_cast<std::uint16_t>(value);
}

// "[IPv6]:PORT" or "HOST:PORT".
ServerAddress parse_server(std::string_view item) {
  std::string_view host, port;
  if (item.starts_with('[')) {
    const auto close = item.find(']');
    if (close == std::string_view::npos || item.substr(close + 1, 1) != ":")
      throw UsageError("--server needs [IPv6]:PORT: " + std::string(item));
    // For "[::1]:80" the bracket closes at 4, so the host is the 3 characters from 1, "::1", and
    // the port starts at 6.
    host = item.substr(1, close - 1);
    port = item.substr(close + 2);
  } else {
    const auto colon = item.rfind(':');
    if (colon == std::string_view::npos) throw UsageError("--server needs HOST:PORT: " + std::string(item));
    host = item.substr(0, colon);
    port = item.substr(colon + 1);
    // The split was at the last colon, so a bare "::1:12345" leaves the host "::1"; the remaining
    // colon reveals an IPv6 address without brackets.
    if (host.find(':') != std::string_view::npos)
      throw UsageError("--server takes an IPv6 address in brackets, as [::1]:12345: " + std::string(item));
  }
  if (host.empty()) throw UsageError("--server has no host: " + std::string(item));
  return {std::string(host), parse_port(port, item)};
}

}  // namespace

std::vector<ServerAddress> parse_servers(std::string_view list) {
  std::vector<ServerAddress> servers;
  for (std::size_t at = 0;;) {
    const auto comma = list.find(',', at);
    const std::string_view item = list.substr(at, comma == std::string_view::npos ? comma : comma - at);
    // Catches an empty list, a doubled comma and a trailing one: after "a:1," the next item starts
    // at the end of the list and is empty.
    if (item.empty()) throw UsageError("--server has an empty item in its list: " + std::string(list));
    servers.push_back(parse_server(item));
    if (comma == std::string_view::npos) return servers;
    at = comma + 1;
  }
}

std::string to_string(const ServerAddress& address) {
  const bool ipv6 = address.host.find(':') != std::string::npos;
  return (ipv6 ? "[" + address.host + "]" : address.host) + ":" + std::to_string(address.port);
}

}  // namespace kestrin::devsim
