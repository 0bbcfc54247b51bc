// The name a gateway goes by among the gateways on one database: in the device links, the logs and its presence.
#pragma once
#include <filesystem>
#include <string>

namespace kestrin::fleet {

// KESTRIN_GATEWAY when set and not empty; else the `gateway` key of the configuration file when it holds one; else
// "<host name>:<device port>". Throws std::invalid_argument naming the fault for a name that is longer than 128
// bytes or holds anything but letters, digits and . - _ : @
std::string gateway_name(const std::filesystem::path& config, unsigned short device_port);

}  // namespace kestrin::fleet
