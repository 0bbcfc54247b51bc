// Bulk registration: the entries are checked whole before anything is written, then the new devices are
// registered in one transaction (a row each), and the answer names the devices skipped as already registered.
#include "server/admin/DeviceImport.hpp"

#include <algorithm>
#include <iterator>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "common/DevicesFile.hpp"
#include "common/Locations.hpp"
#include "server/admin/DeviceHandlers.hpp"
#include "server/admin/HandlerSupport.hpp"

namespace kestrin::admin {
namespace {

using json = nlohmann::json;

// The IMEI and name of an entry; nullopt for an entry that is not [IMEI] or [IMEI, name].
std::optional<devices_file::Device> entry_device(const json& entry) {
  if (!entry.is_array() || entry.empty() || entry.size() > 2 || !entry[0].is_string()) return std::nullopt;
  if (entry.size() == 2 && !entry[1].is_string()) return std::nullopt;
  devices_file::Device device{entry[0].get<std::string>(), entry.size() == 2 ? entry[1].get<std::string>() : ""};
  if (!is_valid_imei(device.imei)) return std::nullopt;
  return device;
}

json refusal(const std::string& text) { return {{"info_msg", text}}; }

// IMEIs a summary names; the others are counted.
constexpr std::size_t kNamedSkipped = 20;

// "Додано пристроїв: N, пропущено: M", then the skipped IMEIs (registered already, or repeated), each once.
std::string import_summary(std::size_t added, std::size_t skipped, const std::vector<std::string>& skipped_imeis) {
  std::string text =
      std::string(devices_file::kImportSummary) + std::to_string(added) + ", пропущено: " + std::to_string(skipped);
  if (skipped_imeis.empty()) return text;
  const std::size_t named = std::min(skipped_imeis.size(), kNamedSkipped);
  text += fmt::format(" (IMEI: {}", fmt::join(skipped_imeis.begin(), skipped_imeis.begin() + named, ", "));
  if (named < skipped_imeis.size()) text += fmt::format(" та ще {}", skipped_imeis.size() - named);
  return text + ")";
}

// How a refusal names an entry: its IMEI when it has one as text, else the entry as sent.
std::string shown(const json& entry) {
  if (entry.is_array() && !entry.empty() && entry[0].is_string()) return entry[0].get<std::string>();
  return entry.dump(-1, ' ', false, json::error_handler_t::replace);
}

}  // namespace

json handle_devices_import(const json& data, Database& db) {
  if (!data.contains("devices") || !data["devices"].is_array()) {
    log_key_error(data);
    return json::object();
  }
  const json& entries = data["devices"];
  if (entries.size() > devices_file::kMaxDevices)
    return refusal(std::string(devices_file::kTooManyDevices) + std::to_string(entries.size()) + " (найбільше " +
                   std::to_string(devices_file::kMaxDevices) + ")");
  std::vector<devices_file::Device> devices;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    auto device = entry_device(entries[i]);
    if (!device)
      return refusal(std::string(devices_file::kBadEntry) + std::to_string(i + 1) + ": «" + shown(entries[i]) +
                     "» (потрібні IMEI з 15 цифр і назва). Жодного пристрою не додано");
    devices.push_back(std::move(*device));
  }
  std::unordered_set<std::string> known;
  for (const DbRow& row : db.fetchall("SELECT IMEI FROM devices"))
    if (const auto* imei = std::get_if<std::string>(&row[0])) known.insert(*imei);
  std::vector<DbStatement> statements;
  std::size_t added = 0;
  std::vector<std::string> skipped;
  std::unordered_set<std::string> named;
  for (const auto& device : devices) {
    if (known.insert(device.imei).second) {
      std::ranges::move(registration(device.imei, device.name), std::back_inserter(statements));
      ++added;
    } else if (named.insert(device.imei).second) {
      skipped.push_back(device.imei);
    }
  }
  if (!statements.empty()) db.execute_transaction(statements);
  json response = handle_devices(db);
  response["info_msg"] = import_summary(added, devices.size() - added, skipped);
  return response;
}

}  // namespace kestrin::admin
