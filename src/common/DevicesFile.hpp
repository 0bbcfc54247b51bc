// The devices file of a bulk registration: one CSV line `IMEI,name` per device (the name may be left out; a
// first line `IMEI,...` is a header), and the `devices/import` requests that carry its devices.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace kestrin::devices_file {

// The most devices one `devices/import` request may carry; the service registers them in one transaction.
inline constexpr std::size_t kMaxDevices = 10000;

// How the service's answer to a `devices/import` request begins its `info_msg`: the summary, or a refusal of the
// whole request.
inline constexpr std::string_view kImportSummary = "Додано пристроїв: ";
inline constexpr std::string_view kTooManyDevices = "Забагато пристроїв в одному запиті: ";
inline constexpr std::string_view kBadEntry = "Невірний запис ";

// Whether a response is the answer to a `devices/import` request.
bool is_import_answer(const nlohmann::json& response);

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

// The `devices/import` requests for the devices, kMaxDevices in each, in order (one for no devices).
std::vector<nlohmann::json> import_requests(const std::vector<Device>& devices);

}  // namespace kestrin::devices_file
