// Service.conf: the service's device endpoint, read, created and repaired here.
#pragma once
#include <filesystem>
#include <optional>

#include <nlohmann/json.hpp>

namespace kestrin {

using ConfigMap = nlohmann::ordered_json;

// {"host": "0.0.0.0", "port": "12345", "gui_port": "6000"}, in that order.
const ConfigMap& DEFAULT_SERVER_CONF();

// Reads the file (default: SERVICE_CONF_PATH); creates it with the defaults when missing, repairs it when broken.
// Keys are folded to lower case (the later of two equal keys wins); values are kept exactly as parsed.
ConfigMap get_server_config(const std::filesystem::path& path);
// The file's mapping with keys folded alike, when it exists and holds a JSON object; the file is left as it is.
std::optional<ConfigMap> read_server_config(const std::filesystem::path& path);
ConfigMap get_server_config();

// Writes the mapping as one line of ASCII JSON, ", " between members and ": " after each key, no line end.
void write_server_config(const std::filesystem::path& path, const ConfigMap& config);

// The admin channel port: KESTRIN_ADMIN_PORT when set to a valid port, else 6000.
unsigned short admin_port();

}  // namespace kestrin
