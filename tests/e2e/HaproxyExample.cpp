// Reads the shipped load balancer example and moves its addresses to loopback, leaving the rest as it is.
#include "HaproxyExample.hpp"

#include <fstream>
#include <sstream>
#include <stdexcept>

#include "support/E2eProcess.hpp"

namespace kestrin::e2e {
namespace {

void replace_once(std::string& text, const std::string& from, const std::string& to) {
  const auto at = text.find(from);
  // The second search starts one character after the first hit, so a repeated address is refused
  // like a missing one. Without this an edited example could keep an address that was meant to
  // move.
  if (at == std::string::npos || text.find(from, at + 1) != std::string::npos)
    throw std::runtime_error("the load balancer example does not hold `" + from + "` exactly once");
  text.replace(at, from.size(), to);
}

}  // namespace

std::string haproxy_example_on_loopback(unsigned short port, unsigned short gateway_a, unsigned short gateway_b) {
  std::ifstream file(std::filesystem::path(KESTRIN_EXAMPLES_DIR) / "haproxy-kestrin.cfg");
  if (!file) throw std::runtime_error("cannot read the load balancer example in " KESTRIN_EXAMPLES_DIR);
  std::ostringstream text;
  text << file.rdbuf();
  std::string config = text.str();
  // These addresses also end in :12345, which is why the listening port below is matched together
  // with its word "bind": the bare port would occur more than once.
  replace_once(config, "192.0.2.11:12345", loopback(gateway_a));
  replace_once(config, "192.0.2.12:12345", loopback(gateway_b));
  replace_once(config, "bind :12345", "bind " + loopback(port));
  return config;
}

}  // namespace kestrin::e2e
