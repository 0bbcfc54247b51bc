// The per-device event log: each row is appended as CSV (UTF-8, CR LF) with its own open-append-close.
#include "server/device/EventLog.hpp"

#include <fstream>
#include <stdexcept>

#include "common/Csv.hpp"
#include "common/Locations.hpp"
#include "common/Logging.hpp"
#include "common/Time.hpp"
#include "server/link/TRAVIK.hpp"

namespace kestrin {

void write_to_log(const std::filesystem::path& file, const std::string& datetime, const std::string& phone,
                  const std::string& description) {
  // Append mode puts each row at the current end of the file, and binary mode stops the platform
  // from altering the line endings of the formatted row.
  std::ofstream out(file, std::ios::binary | std::ios::app);
  if (!out) throw std::runtime_error("Cannot open the event log " + file.string());
  out << csv::format_row({datetime, phone, description});
  // The row may sit in the stream's buffer until the close, so a full disk can first show here.
  // The state is checked after the close because the destructor would swallow that failure.
  out.close();
  if (!out) throw std::runtime_error("Cannot write the event log " + file.string());
}

void write_to_log(const std::filesystem::path& file, const std::string& description) {
  write_to_log(file, local_datetime_text(), "0000000000", description);
}

void write_device_log(const TRAVIK& device, const std::string& datetime, const std::string& phone,
                      const std::string& description) {
  try {
    // Finding the path is inside the try too, so a failure there is also logged instead of
    // reaching the caller.
    write_to_log(event_log_path(device.IMEI), datetime, phone, description);
  } catch (const std::exception& error) {
    static const auto log = logging::get("TRAVIK");
    SPDLOG_LOGGER_ERROR(log, "{}{}", device.prefix(), error.what());
  }
}

}  // namespace kestrin
