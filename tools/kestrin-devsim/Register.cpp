// Registers the simulated devices with `devices/{IMEI}/create` requests on the admin channel.
#include "Register.hpp"

#include <chrono>
#include <cstdlib>
#include <stdexcept>

#include <spdlog/fmt/fmt.h>

#include "common/ServerConfig.hpp"
#include "common/ipc/Client.hpp"
#include "common/ipc/ClientId.hpp"
#include "common/utils/passwd.hpp"

namespace kestrin::devsim {
namespace {

std::string login_password() {
  for (const char* name : {"KESTRIN_PASSWORD", "KESTRIN_ADMIN_PASSWORD"})
    if (const char* value = std::getenv(name); value != nullptr && *value != '\0') return value;
  throw std::runtime_error("--register needs the password of the account in KESTRIN_PASSWORD");
}

// True when the device list of a response holds a row with this IMEI (column 1 of a devices row).
bool lists_device(const nlohmann::json& response, const std::string& imei) {
  if (!response.contains("deviceList")) return false;
  for (const auto& row : response["deviceList"])
    if (row.is_array() && row.size() > 1 && row[1] == imei) return true;
  return false;
}

}  // namespace

void register_devices(const Options& options, const Output& output) {
  const Bytes key = account_channel_key(options.operator_name, login_password());
  const unsigned short port = options.admin_port ? *options.admin_port : admin_port();
  const std::string client = ipc::new_client_id();
  const auto started = std::chrono::steady_clock::now();
  const auto listed = ipc::request(port, key, {{"path", "devices"}, {"client", client}});
  std::size_t created = 0;
  for (const auto& imei : options.imeis) {
    if (lists_device(listed, imei)) continue;
    const auto response = ipc::request(
        port, key, {{"path", fmt::format("devices/{}/create", imei)}, {"name", "devsim"}, {"client", client}});
    if (!lists_device(response, imei))
      throw std::runtime_error(fmt::format("the service did not register {}: {}", imei, response.dump()));
    output.event(imei, "registered");
    ++created;
  }
  output.registered(created, options.imeis.size(),
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
}

}  // namespace kestrin::devsim
