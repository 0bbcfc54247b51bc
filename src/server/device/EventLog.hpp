// The per-device event log: CSV rows (date-time, phone, description), one open-append-close per row.
#pragma once
#include <filesystem>
#include <string>

namespace kestrin {

void write_to_log(const std::filesystem::path& file, const std::string& datetime, const std::string& phone,
                  const std::string& description);
// A row of the current local time with phone "0000000000".
void write_to_log(const std::filesystem::path& file, const std::string& description);

class TRAVIK;
// A row of the device's own log. A row that cannot be written (a full disk) is logged at ERROR and the device is
// served on: what the row records has been handled, only its line in the log is missing.
void write_device_log(const TRAVIK& device, const std::string& datetime, const std::string& phone,
                      const std::string& description);

}  // namespace kestrin
