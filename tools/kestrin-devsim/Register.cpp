// Registers the simulated devices with `devices/import` requests on the admin channel.
#include "Register.hpp"

#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <unordered_set>

#include <spdlog/fmt/fmt.h>

#include "common/DevicesFile.hpp"
#include "common/ServerConfig.hpp"
#include "common/ipc/Client.hpp"
#include "common/ipc/ClientId.hpp"
#include "common/utils/passwd.hpp"

namespace kestrin::devsim {
namespace {

// Brings the service's device list up to date with the simulated fleet. It derives the channel key
// from the account name and the first non-empty password variable, fetches the list, imports the
// IMEIs absent from it, and then checks the list that comes back. Devices already present are
// skipped, so a repeated run creates nothing new and only prints the count line.
std::string login_password() {
  for (const char* name : {"KESTRIN_PASSWORD", "KESTRIN_ADMIN_PASSWORD"})
    if (const char* value = std::getenv(name); value != nullptr && *value != '\0') return value;
  throw std::runtime_error("--register needs the password of the account in KESTRIN_PASSWORD");
}

// The IMEIs of a response's device list (column 1 of a devices row).
std::unordered_set<std::string> listed_imeis(const nlohmann::json& response) {
  std::unordered_set<std::string> imeis;
  if (!response.contains("deviceList")) return imeis;
  // Rows that are not arrays, are too short or hold no string in column 1 are passed over, so
  // their devices count as not listed.
  for (const auto& row : response["deviceList"])
    if (row.is_array() && row.size() > 1 && row[1].is_string()) imeis.insert(row[1].get<std::string>());
  return imeis;
}

}  // namespace

void register_devices(const Options& options, const Output& output) {
  const Bytes key = account_channel_key(options.operator_name, login_password());
  const unsigned short port = options.admin_port ? *options.admin_port : admin_port();
  const std::string client = ipc::new_client_id();
  const auto started = std::chrono::steady_clock::now();
  const auto registered = listed_imeis(ipc::request(port, key, {{"path", "devices"}, {"client", client}}));
  std::vector<devices_file::Device> devices;
  for (const auto& imei : options.imeis)
    if (!registered.contains(imei)) devices.push_back({imei, "devsim"});
  if (!devices.empty()) {
    nlohmann::json response;
    for (auto request : devices_file::import_requests(devices)) {
      request["client"] = client;
      // Each batch overwrites the response, so the check after the loop needs the last list to
      // name the devices of earlier batches too.
      response = ipc::request(port, key, request);
    }
    const auto listed = listed_imeis(response);
    for (const auto& device : devices) {
      // The first device absent from the list ends the run with the service's own message when it
      // sent one. Lines already printed for earlier devices stand, and nothing is rolled back.
      if (!listed.contains(device.imei))
        throw std::runtime_error(fmt::format("the service did not register {}: {}", device.imei,
                                             response.value("info_msg", std::string("no device list"))));
      output.event(device.imei, "registered");
    }
  }
  output.registered(devices.size(), options.imeis.size(),
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
}

}  // namespace kestrin::devsim
