// The devices file of a bulk registration: one CSV line `IMEI,name` per device (the name may be left out; a
// first line `IMEI,...` is a header), and the `devices/import` requests that carry its devices.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace kestrin::devices_file {

// The most devices one `devices/import` request may carry.
inline constexpr std::size_t kMaxDevices = 10000;
// How many devices the tools put in one request: registering a device costs more the larger the fleet (SQLite
// reads its whole schema for each table made), and a request of this size is answered within the clients' time
// limit even on a fleet of tens of thousands, with other requests served between them.
inline constexpr std::size_t kDevicesPerRequest = 250;

struct Device {
  std::string imei;
  std::string name;
  bool operator==(const Device&) const = default;
};

struct BadLine {
  enum class Fault { Imei, Fields };  // the IMEI is not 15 digits; more than two fields
  std::size_t line;                   // 1-based
  Fault fault;
  std::string text;                   // the line's first field
  bool operator==(const BadLine&) const = default;
};

struct ReadResult {
  std::vector<Device> devices;  // the good lines, in file order
  std::vector<BadLine> bad;     // the lines that are not a device; blank lines are neither
};

// Throws std::runtime_error for a text that is not CSV (an unterminated quoted field).
ReadResult parse(std::string_view text);

// The `devices/import` requests for the devices, kDevicesPerRequest in each, in order (one for no devices).
std::vector<nlohmann::json> import_requests(const std::vector<Device>& devices);

}  // namespace kestrin::devices_file
