// The service addresses of --server: "HOST:PORT" items read from the command line and written back in log lines.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kestrin::devsim {

struct ServerAddress {
  std::string host;  // a name or an IP literal, an IPv6 one without its brackets
  std::uint16_t port = 0;
  bool operator==(const ServerAddress&) const = default;
};

// "gw1:12345,[::1]:12345" -> its addresses in order. Throws UsageError with a one-line reason for a bad item.
std::vector<ServerAddress> parse_servers(std::string_view list);

// The address as --server takes it: "HOST:PORT", an IPv6 host in brackets.
std::string to_string(const ServerAddress& address);

}  // namespace kestrin::devsim
