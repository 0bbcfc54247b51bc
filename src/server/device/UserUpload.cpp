// User list upload: mode 04 frames are collected in the upload file and reconciled into the device's users at the next
// LifePulse; a mode 03 record is stored at once. The device's data wins over what the table held.
#include "server/device/UserUpload.hpp"

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "common/Common.hpp"
#include "common/Locations.hpp"
#include "server/device/CommandDelivery.hpp"
#include "server/device/DeviceLog.hpp"
#include "server/device/EventLogTail.hpp"
#include "server/device/Events.hpp"
#include "server/users/DeviceUserReports.hpp"

namespace kestrin {

namespace {

constexpr std::size_t kRecordLength = 20;  // a user record is 10 bytes, 20 hex characters

// The user of one record text, or nullopt after logging the value error line.
std::optional<User> read_record(const TRAVIK& device, std::string_view text) {
  try {
    return User::from_str(text);
  } catch (const std::invalid_argument& error) {
    SPDLOG_LOGGER_ERROR(device_log(), "{}ValueError: {}", device.prefix(), error.what());
    return std::nullopt;
  }
}

// Runs one write to the upload file; false after a failure, which is logged as CRITICAL.
bool write_logged(const TRAVIK& device, const std::function<void()>& write) {
  try {
    write();
    return true;
  } catch (const std::exception& error) {
    SPDLOG_LOGGER_CRITICAL(device_log(), "{}{}", device.prefix(), error.what());
    return false;
  }
}

// "RFID" when the device's event log ends with an RFID enrolment (event 0d), else empty.
std::string rfid_note(const TRAVIK& device) {
  const std::string enrolment = Event{"0d", {}, {}}.get_description();
  const auto last = last_event_row(event_log_path(device.IMEI));
  return last && last->size() >= 3 && (*last)[2] == enrolment ? "RFID" : "";
}

void log_length_error(const TRAVIK& device, std::string_view message) {
  SPDLOG_LOGGER_ERROR(device_log(), "{}Message length error: {}", device.prefix(), message);
}

// An upload beyond a user list is discarded whole (a part of it would delete the users it leaves out); its
// later frames are refused too, until the next LifePulse ends it.
constexpr const char* kUnwritable = "User list upload refused and discarded: the upload file cannot be written";

// The upload ends here (the WARNING says why): its file is removed, and its later frames are refused until the
// next LifePulse.
void refuse_upload(TRAVIK& device, const std::string& warning) {
  SPDLOG_LOGGER_WARN(device_log(), "{}{}", device.prefix(), warning);
  device.db_sync_refused = true;
  device.db_sync_records = 0;
  std::error_code ignored;
  std::filesystem::remove(device.db_sync_path, ignored);
}

}  // namespace

ServerError database_sync(TRAVIK& device, std::string_view message) {
  if (device.db_sync_path.empty()) {
    device.db_sync_path = upload_file_path(device.IMEI);
    // A file an earlier connection left behind is part of this upload.
    device.db_sync_records = count_upload_records(device.db_sync_path, kMaxDeviceUsers);
  }
  if (device.db_sync_refused) return ServerError::Length_Error;
  if (message.size() % kRecordLength != 0) {
    log_length_error(device, message);
    return ServerError::Length_Error;
  }
  std::vector<User> users;
  for (std::size_t at = 0; at < message.size(); at += kRecordLength) {
    auto user = read_record(device, message.substr(at, kRecordLength));
    if (!user) return ServerError::ValueError;
    users.push_back(std::move(*user));
  }
  if (device.db_sync_records + users.size() > kMaxDeviceUsers) {
    refuse_upload(device,
                  fmt::format("User list upload of more than {} records refused and discarded", kMaxDeviceUsers));
    return ServerError::Length_Error;
  }
  device.db_sync_records += users.size();
  // A device that holds no users answers DatabaseSync with no records: the file must then exist for the
  // reconciliation to empty the table. At any other time an empty frame stores nothing.
  if (users.empty() && in_flight_is(device, Commands::DatabaseSync) &&
      !write_logged(device, [&] { create_upload_file(device.db_sync_path); })) {
    refuse_upload(device, kUnwritable);
    return ServerError::Length_Error;
  }
  // A list with a record missing would delete that user at the reconciliation: an upload that cannot be stored
  // whole is not applied at all.
  for (const auto& user : users) {
    if (!write_logged(device, [&] { db_sync_write_to_file(user, device.db_sync_path); })) {
      refuse_upload(device, kUnwritable);
      return ServerError::Length_Error;
    }
  }
  return ServerError::No_Error;
}

void reconcile_upload(TRAVIK& device) {
  if (std::exchange(device.db_sync_refused, false)) return;  // the refused upload ends here, its file gone
  if (device.db_sync_path.empty() || !std::filesystem::is_regular_file(device.db_sync_path)) return;
  const auto file = locations().PROGRAM_DATA_DIR / (local_timestamp_micro(device.now()) + ".txt");
  std::filesystem::rename(device.db_sync_path, file);
  device.db_sync_records = 0;  // frames that come from now on start a new file
  users::replace_with_upload(device.db_conn, device.IMEI, db_sync_load_all(file),
                             local_datetime_text(device.now()));
  complete_if(device, Commands::DatabaseSync,
              {"info_msg", "Користувачів пристрою " + device.IMEI + " синхронізовано"});
  std::filesystem::remove(file);
  device.db_sync_path.clear();
}

ServerError handle_user_record(TRAVIK& device, std::string_view message) {
  if (message.size() != kRecordLength) log_length_error(device, message);
  const auto user = read_record(device, message);
  if (!user) return ServerError::ValueError;
  users::store_reported(device.db_conn, device.IMEI, *user, rfid_note(device));
  return ServerError::No_Error;
}

}  // namespace kestrin
