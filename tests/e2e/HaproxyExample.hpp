// The load balancer example the README gives operators (docs/examples/haproxy-kestrin.cfg), on loopback addresses.
#pragma once
#include <filesystem>
#include <string>

namespace kestrin::e2e {

// Where the Debian package installs HAProxy.
inline const std::filesystem::path haproxy_program = "/usr/sbin/haproxy";

// The example as shipped, with only its addresses replaced: its gateways' by 127.0.0.1 and their device ports, and
// its `bind :12345` by 127.0.0.1:`port`. Throws naming an address that the example no longer holds exactly once.
std::string haproxy_example_on_loopback(unsigned short port, unsigned short gateway_a, unsigned short gateway_b);

}  // namespace kestrin::e2e
