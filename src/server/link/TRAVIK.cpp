// TRAVIK: cuts a device frame up, dispatches it by mode, runs the LifePulse steps and builds the common reply.
#include "server/link/TRAVIK.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <span>

#include "common/Logging.hpp"
#include "server/device/CommandDelivery.hpp"
#include "server/device/DeviceErrors.hpp"
#include "server/device/DeviceLog.hpp"
#include "server/device/Events.hpp"
#include "server/device/UserPush.hpp"
#include "server/device/UserUpload.hpp"
#include "server/link/StatusTime.hpp"
#include "server/users/UsersTable.hpp"

namespace kestrin {
namespace {

// The part of the hex text of `bytes` from `pos` on, at most `count` characters; empty past its end. Made from the
// bytes, digit by digit, so that the frame's whole text is never built.
std::string cut_hex(std::span<const std::uint8_t> bytes, std::size_t pos, std::size_t count = std::string::npos) {
  constexpr char kDigits[] = "0123456789abcdef";
  const std::size_t end = std::min(bytes.size() * 2, count == std::string::npos ? count : pos + count);
  std::string text;
  if (pos < end) text.reserve(end - pos);
  for (std::size_t i = pos; i < end; ++i) {
    const std::uint8_t byte = bytes[i / 2];
    text.push_back(kDigits[i % 2 == 0 ? byte >> 4 : byte & 0x0f]);
  }
  return text;
}

// The byte whose two hex digits begin at `pos` of a message's text (cut from a frame, so always hex digits).
std::uint8_t hex_byte(std::string_view hex, std::size_t pos) {
  std::uint8_t byte = 0;
  std::from_chars(hex.data() + pos, hex.data() + pos + 2, byte, 16);
  return byte;
}

}  // namespace

TRAVIK::TRAVIK(std::string imei, std::int64_t row_id, Database& db_conn, ServiceState& service, NowFn now)
    : IMEI(std::move(imei)),
      row_id(row_id),
      db_conn(db_conn),
      service(service),
      users_changes(users::change_counter(IMEI)),
      now_(std::move(now)) {}

Bytes TRAVIK::pack_data(std::string_view data, std::string_view command_payload) {
  auto packed = from_hex(data);
  if (!packed) {
    SPDLOG_LOGGER_ERROR(device_log(), "Non-hexadecimal number found in data: {}", data);
    packed = to_bytes(data);
  }
  const Bytes payload = to_bytes(command_payload);
  packed->insert(packed->end(), payload.begin(), payload.end());
  return *packed;
}

std::optional<ParsedFrame> TRAVIK::parse_frame(const Bytes& frame) {
  if (frame.empty() || frame.front() == 0) return std::nullopt;
  const auto body = std::span(frame).subspan(1);
  return ParsedFrame{cut_hex(body, 0, 15), cut_hex(body, 16, 2), cut_hex(body, 18)};
}

std::int64_t TRAVIK::get_row_id(const std::string& imei, Database& db_conn) {
  try {
    const auto row = db_conn.fetchone("SELECT row_id FROM devices WHERE IMEI = ?", {imei});
    return row ? as_int(row->front()) : 0;
  } catch (const std::exception& error) {
    SPDLOG_LOGGER_ERROR(device_log(), "Database error | {}\n{}", error.what(), logging::trace(error));
    return 0;
  }
}

asio::awaitable<Bytes> TRAVIK::data_processing(const Bytes& frame) {
  const auto parsed = parse_frame(frame);
  if (!parsed) co_return Bytes{};
  if (parsed->imei != IMEI) {
    SPDLOG_LOGGER_ERROR(device_log(), "{}IMEI error! {} != {}", prefix(), IMEI, parsed->imei);
    throw ConnectionCancelled("IMEI error");
  }
  const std::string& mode = parsed->mode;
  const std::string& message = parsed->message;
  ServerError error = ServerError::No_Error;
  if (mode == "00") {
    co_return co_await life_pulse(message);
  } else if (mode == "01") {
    error = handle_events(*this, message);
  } else if (mode == "02") {
    handle_balance(*this, message);
  } else if (mode == "03") {
    error = handle_user_record(*this, message);
  } else if (mode == "04") {
    error = database_sync(*this, message);
  } else if (mode == "05") {
    SPDLOG_LOGGER_WARN(device_log(), "{}Error: {}", prefix(), message);
    error = error_handler(*this, message);
  } else if (mode == "06") {
    handle_command_response(*this, message);
  } else {
    SPDLOG_LOGGER_WARN(device_log(), "{}Unidentified mode: {}", prefix(), mode);
    error = ServerError::ValueError;
  }
  co_return common_reply(error);
}

// A LifePulse: the status update, the upload reconciliation, SENT rows back to NEW, the in-flight command, the
// queued commands, the user push, the common reply; a step that answers the frame ends it. The users table's
// change count is read before any statement on the table, so that the steps on it may skip what cannot find
// anything since they last looked.
asio::awaitable<Bytes> TRAVIK::life_pulse(const std::string& message) {
  ServerError error = ServerError::No_Error;
  if (message.size() != 6) {
    SPDLOG_LOGGER_ERROR(device_log(), "{}Message length error, 6 was expected: '{}'", prefix(), message);
    error = ServerError::Length_Error;
  } else {
    const std::string voltage = std::to_string(hex_byte(message, 0)) + "." + std::to_string(hex_byte(message, 4));
    co_await store_status(voltage);
    service.alerts.voltage(IMEI, voltage);
  }
  reconcile_upload(*this);
  const std::uint64_t changes = users_changes.load();
  reset_sent_users(*this, changes);
  if (auto packet = deliver_command(*this)) co_return *packet;
  if (Bytes push = push_pending_users(*this, changes); !push.empty()) co_return push;
  co_return common_reply(error);
}

// Online, with the voltage and the update time; the steps after it run once it is committed.
// The journal hears of it once committed; what it is told is kept on the stack meanwhile (no allocation).
asio::awaitable<void> TRAVIK::store_status(std::string voltage) {
  std::string update_time = status_time_text(now());
  std::array<char, 16> voltage_seen{};
  std::array<char, 32> time_seen{};
  const std::string_view voltage_told(voltage_seen.data(), voltage.copy(voltage_seen.data(), voltage_seen.size()));
  const std::string_view time_told(time_seen.data(), update_time.copy(time_seen.data(), time_seen.size()));
  DbParams status{std::move(voltage), std::move(update_time), row_id};
  if (status_batch) co_await status_batch->store(std::move(status));
  else db_conn.execute(StatusBatch::kStatusUpdate, status);
  if (journal) journal->device_pulsed(row_id, voltage_told, time_told);
}

Bytes TRAVIK::common_reply(ServerError error) const {
  if (error == ServerError::No_Error) return Bytes{0x00};
  const std::string code = to_hex(Bytes{static_cast<std::uint8_t>(error)});
  SPDLOG_LOGGER_ERROR(device_log(), "{}", code);
  return pack_data("10" + code);
}

}  // namespace kestrin
