// Device error reports (mode 05): repairs of the users table, settling of the in-flight command, log rows.
#include "server/device/DeviceErrors.hpp"

#include <array>

#include <spdlog/fmt/fmt.h>

#include "common/Common.hpp"
#include "common/Locations.hpp"
#include "common/User.hpp"
#include "server/users/DeviceUserReports.hpp"
#include "server/users/UserLists.hpp"
#include "server/users/UserSlots.hpp"
#include "server/alerts/AlertMonitor.hpp"
#include "server/device/CommandDelivery.hpp"
#include "server/device/DeviceLog.hpp"
#include "server/device/EventLog.hpp"

namespace kestrin {
namespace {

std::optional<DeviceErrors> parse_error_code(std::string_view message) {
  constexpr std::array known{DeviceErrors::ERR_INVALID_RESPONSE,     DeviceErrors::ERR_EMPTY_RESPONSE,
                             DeviceErrors::ERR_DELETE_EMPTY_ENTRY,   DeviceErrors::ERR_INVALID_INDEX,
                             DeviceErrors::ERR_INVALID_COMMAND_SEQUENCE, DeviceErrors::ERR_INVALID_COMMAND,
                             DeviceErrors::ERR_BALANCE_UNAVAILABLE,  DeviceErrors::ERR_BALANCE_LANGUAGE,
                             DeviceErrors::EVENT_ERR_FTP};
  for (const auto code : known) {
    if (message == fmt::format("{:02x}", static_cast<unsigned>(code))) return code;
  }
  return std::nullopt;
}

// A row of the device's event log at the connection's current time, concerning no phone.
void log_row(const TRAVIK& device, const std::string& description) {
  write_device_log(device, local_datetime_text(device.now()), "0000000000", description);
}

// An error of the device's own work (reading its SIM balance, reaching the FTP server) goes to its event log and
// raises a device_error alert: unlike an error about a pushed record or a command, nothing here settles it.
void report_device_fault(const TRAVIK& device, const std::string& description) {
  log_row(device, description);
  device.service.alerts.device_error(device.IMEI, description);
}

// 04: the first pushed record had an index outside 1..999; it gets a free index and goes out again (none is
// given while the device's list has not been read).
void reindex_first_sent(TRAVIK& device) {
  const auto first = users::first_sent(device.db_conn, device.IMEI);
  if (!first) return;
  const auto [row_id, old_index] = *first;
  if (old_index >= kFirstUserSlot && old_index <= kLastUserSlot) return;
  const auto index =
      users::list_read(device.db_conn, device.IMEI) ? lowest_free_slot(device.db_conn, device.IMEI) : std::nullopt;
  if (index) {
    users::move_to_slot(device.db_conn, device.IMEI, row_id, *index);
    SPDLOG_LOGGER_INFO(device_log(), "{}index out of range: {}. Changed to {}", device.prefix(), old_index, *index);
  } else {
    users::delete_row(device.db_conn, device.IMEI, row_id);
    SPDLOG_LOGGER_INFO(device_log(), "{}index out of range: {}. No free indexes are available", device.prefix(),
                       old_index);
  }
}

// 06: a command text that is no command code is dropped; a known command stays and is sent again.
void drop_unknown_command(TRAVIK& device) {
  if (!device.message || commands::has_value(device.message->command)) return;
  const std::string command = device.message->command;
  log_row(device, "Невідома команда: " + command);
  fail(device, DeviceMessage{"status_msg", fmt::format("Invalid command: '{}'", command)});
}

// The operator is told when an AMR download or a firmware update could not reach the FTP server.
std::optional<DeviceMessage> ftp_failure_message(const TRAVIK& device) {
  if (in_flight_is(device, Commands::AMR)) {
    return DeviceMessage{"info_msg", fmt::format("Не вдалося завантажити ARM на пристрій '{}'.", device.IMEI)};
  }
  if (in_flight_is(device, Commands::updateFirm)) {
    return DeviceMessage{"info_msg", fmt::format("Не вдалося оновити прошивку пристрою '{}'.", device.IMEI)};
  }
  return std::nullopt;
}

// 16: the FTP server was not reachable; the in-flight command fails in any case.
void end_ftp_command(TRAVIK& device) {
  if (device.message) fail(device, ftp_failure_message(device));
  report_device_fault(device, "FTP сервер не доступний");
}

void apply_effect(TRAVIK& device, DeviceErrors code) {
  switch (code) {
    case DeviceErrors::ERR_DELETE_EMPTY_ENTRY: return users::drop_first_sent_deletion(device.db_conn, device.IMEI);
    case DeviceErrors::ERR_INVALID_INDEX: return reindex_first_sent(device);
    case DeviceErrors::ERR_INVALID_COMMAND: return drop_unknown_command(device);
    case DeviceErrors::ERR_BALANCE_UNAVAILABLE: return report_device_fault(device, "Не вдалось отримати баланс");
    case DeviceErrors::ERR_BALANCE_LANGUAGE: return report_device_fault(device, "Wrong service language");
    case DeviceErrors::EVENT_ERR_FTP: return end_ftp_command(device);
    case DeviceErrors::ERR_INVALID_RESPONSE:
    case DeviceErrors::ERR_EMPTY_RESPONSE:
    case DeviceErrors::ERR_INVALID_COMMAND_SEQUENCE: return;
  }
}

}  // namespace

ServerError error_handler(TRAVIK& device, std::string_view message) {
  if (const auto code = parse_error_code(message)) {
    apply_effect(device, *code);
  } else {
    SPDLOG_LOGGER_WARN(device_log(), "{}Unknown device error code: {}", device.prefix(), message);
  }
  return ServerError::No_Error;
}

}  // namespace kestrin
