// Command delivery: the in-flight command of a connection (taken, sent, completed, put back, each step stored as it
// happens), the queues restored at start, and the balance (02) and command response (06) messages.
#include "server/device/CommandDelivery.hpp"

#include <algorithm>
#include <charconv>
#include <map>
#include <stdexcept>
#include <utility>
#include <variant>
#include <vector>

#include <spdlog/fmt/fmt.h>

#include "common/Common.hpp"
#include "server/device/CommandStore.hpp"
#include "server/link/TRAVIK.hpp"
#include "server/admin/ClientSessions.hpp"
#include "server/alerts/AlertMonitor.hpp"
#include "server/device/DeviceLog.hpp"
#include "server/device/UserListRead.hpp"

namespace kestrin {
namespace {

// One frame carries at most 255 bytes behind its length byte.
constexpr std::size_t kMaxPacketSize = 255;

std::optional<Command> pop_queued(Messenger& messenger, const std::string& imei) {
  while (messenger.has_message(imei)) {
    auto record = messenger.pop_left(imei);
    if (record && std::holds_alternative<Command>(*record)) return std::get<Command>(*record);
  }
  return std::nullopt;
}

bool stored(const Command& command) { return command.row_id != 0; }

// Every way an in-flight command ends: the outcome is stored with the operator's message as its result, the
// operator is told (when there is a message), and the slot is cleared.
void end_in_flight(TRAVIK& device, CommandStatus outcome, const std::optional<DeviceMessage>& message) {
  if (stored(*device.message)) {
    record_outcome(device.db_conn, device.row_id, device.message->row_id, outcome, message ? message->message : "",
                   device.now());
  }
  if (message) device.service.sessions.deliver(*message, device.message->client);
  device.message.reset();
}

// The in-flight command has no sends left (or cannot be sent): it fails.
void give_up(TRAVIK& device) {
  fail(device, DeviceMessage{"info_msg", fmt::format("Пристрою '{}' не вдалося виконати команду '{}'", device.IMEI,
                                                     device.message->command)});
}

// A command that goes back to its queue when its connection ends; a firmware update does not (the device
// restarts into the new firmware, or never got it).
bool returns_to_queue(const Command& command) { return command.command != commands::code(Commands::updateFirm); }

// Sends the in-flight command once: its packet, or nullopt when the packet cannot be framed (the command
// then fails at once).
std::optional<Bytes> send_in_flight(TRAVIK& device) {
  Command& command = *device.message;
  Bytes packet = TRAVIK::pack_data(command.command, command.payload);
  if (packet.size() > kMaxPacketSize) {
    SPDLOG_LOGGER_ERROR(device_log(), "{}Command packet of {} bytes exceeds {} bytes and is not sent: '{}'",
                        device.prefix(), packet.size(), kMaxPacketSize, command.command);
    give_up(device);
    return std::nullopt;
  }
  if (stored(command) &&
      !record_send(device.db_conn, device.row_id, command.row_id, kCommandSends - command.attempt + 1)) {
    SPDLOG_LOGGER_DEBUG(device_log(), "{}Command {} was cancelled before its send", device.prefix(), command.row_id);
    device.message.reset();
    return std::nullopt;
  }
  --command.attempt;
  device.service.sessions.deliver(
      DeviceMessage{"status_msg", fmt::format("Команду '{}' надіслано пристрою '{}'", command.command, device.IMEI)});
  return packet;
}

// The in-flight command is sent again while it has attempts left, else it fails.
std::optional<Bytes> resend_in_flight(TRAVIK& device) {
  if (!device.message) return std::nullopt;
  if (device.message->attempt > 0) return send_in_flight(device);
  give_up(device);
  return std::nullopt;
}

// A stored command read back to go into its device's queue, unless it ended with a connection it was sent on (a
// firmware update, as put_back has it): that one is recorded done instead, and false.
bool goes_back(Database& db, const UnfinishedCommand& unfinished, Clock::time_point now) {
  if (unfinished.status != CommandStatus::sent || returns_to_queue(unfinished.command)) return true;
  record_outcome(db, unfinished.device_row, unfinished.command.row_id, CommandStatus::done, "", now);
  return false;
}

bool is_stored(const QueueRecord& record) {
  const auto* command = std::get_if<Command>(&record);
  return command && stored(*command);
}

// Queued commands are taken in order until one can be sent.
std::optional<Bytes> send_next_queued(TRAVIK& device) {
  while (auto next = pop_queued(device.service.messenger, device.IMEI)) {
    device.message = std::move(next);
    if (auto packet = send_in_flight(device)) return packet;
  }
  return std::nullopt;
}

// The balance message read as one unsigned number (hexadecimal, most significant digit first).
std::uint64_t parse_hundredths(std::string_view message) {
  std::uint64_t value = 0;
  const char* end = message.data() + message.size();
  const auto [stop, error] = std::from_chars(message.data(), end, value, 16);
  if (message.empty() || error != std::errc{} || stop != end) {
    throw std::invalid_argument(fmt::format("Balance report is not a hexadecimal number: '{}'", message));
  }
  return value;
}

char escape_letter(std::uint8_t byte) {
  switch (byte) {
    case 0x09: return 't';
    case 0x0A: return 'n';
    case 0x0D: return 'r';
    default: return 0;
  }
}

}  // namespace

void take_at_admission(TRAVIK& device) {
  device.service.messenger.register_(device.IMEI);
  queue_first_read(device);
  device.message = pop_queued(device.service.messenger, device.IMEI);
}

std::optional<Bytes> deliver_command(TRAVIK& device) {
  if (auto packet = resend_in_flight(device)) return packet;
  return send_next_queued(device);
}

void complete(TRAVIK& device, const DeviceMessage& message) { end_in_flight(device, CommandStatus::done, message); }

void fail(TRAVIK& device, const std::optional<DeviceMessage>& message) {
  end_in_flight(device, CommandStatus::failed, message);
}

bool in_flight_is(const TRAVIK& device, Commands command) {
  return device.message && device.message->command == commands::code(command);
}

void complete_if(TRAVIK& device, Commands command, const DeviceMessage& message) {
  if (in_flight_is(device, command)) complete(device, message);
}

void put_back(TRAVIK& device) {
  if (!device.message) return;
  if (returns_to_queue(*device.message)) {
    device.service.messenger.append_left(device.IMEI, *std::exchange(device.message, std::nullopt));
  } else {
    end_in_flight(device, device.message->attempt < kCommandSends ? CommandStatus::done : CommandStatus::failed,
                  std::nullopt);
  }
}

void restore_queues(Database& db, Messenger& messenger, Clock::time_point now) {
  std::map<std::string, std::vector<QueueRecord>> queues;
  std::size_t restored = 0;
  for (UnfinishedCommand& unfinished : unfinished_commands(db)) {
    if (!goes_back(db, unfinished, now)) continue;
    queues[unfinished.imei].push_back(std::move(unfinished.command));
    ++restored;
  }
  for (auto& [imei, records] : queues) {
    messenger.register_(imei);
    messenger.extend(imei, std::move(records));
  }
  if (restored > 0) SPDLOG_LOGGER_INFO(device_log(), "{} stored commands queued again for {} devices", restored, queues.size());
}

void forget_stored_commands(TRAVIK& device) {
  device.service.messenger.register_(device.IMEI);
  device.service.messenger.remove_if(device.IMEI, is_stored);
}

void queue_stored_commands(TRAVIK& device, std::optional<std::int64_t> id, const std::string& client) {
  Messenger& messenger = device.service.messenger;
  for (UnfinishedCommand& unfinished : unfinished_commands(device.db_conn, {device.row_id, id})) {
    const std::int64_t row_id = unfinished.command.row_id;
    if ((device.message && device.message->row_id == row_id) || messenger.any_of(device.IMEI, is_command(row_id))) {
      continue;
    }
    if (!goes_back(device.db_conn, unfinished, device.now())) continue;
    unfinished.command.client = client;
    messenger.append(device.IMEI, std::move(unfinished.command));
  }
}

void handle_balance(TRAVIK& device, std::string_view message) {
  const std::uint64_t hundredths = parse_hundredths(message);
  device.db_conn.execute("UPDATE devices SET balance = ? WHERE row_id = ?",
                         {fmt::format("{}.{:02}", hundredths / 100, hundredths % 100), device.row_id});
  if (device.journal) device.journal->device_changed(device.row_id);
  device.service.alerts.balance(device.IMEI, hundredths);
  if (in_flight_is(device, Commands::balance)) {
    const std::string amount = shortest_amount(hundredths);
    complete(device, {"info_msg", fmt::format("Баланс пристрою {}: {} грн.", device.IMEI, amount)});
  }
}

void handle_command_response(TRAVIK& device, std::string_view message) {
  if (in_flight_is(device, Commands::firmVersion)) {
    complete(device, {"info_msg", fmt::format("Версія прошивки пристрою '{}': {}", device.IMEI, message)});
  } else if (in_flight_is(device, Commands::AT_Command)) {
    const auto response = from_hex(message);
    if (!response) throw std::invalid_argument(fmt::format("Command response is not hexadecimal: {}", message));
    const std::string rendering = render_bytes_literal(*response);
    complete(device, {"info_msg", fmt::format("{} Modem response: '{}'", device.IMEI, rendering)});
  }
}

std::string render_bytes_literal(std::span<const std::uint8_t> bytes) {
  const auto holds = [&](char c) { return std::ranges::find(bytes, static_cast<std::uint8_t>(c)) != bytes.end(); };
  const char quote = (holds('\'') && !holds('"')) ? '"' : '\'';
  std::string out{'b', quote};
  for (const auto b : bytes) {
    if (b == quote || b == '\\') {
      out += {'\\', static_cast<char>(b)};
    } else if (const char letter = escape_letter(b)) {
      out += {'\\', letter};
    } else if (b < 0x20 || b >= 0x7F) {
      out += fmt::format("\\x{:02x}", b);
    } else {
      out += static_cast<char>(b);
    }
  }
  out += quote;
  return out;
}

std::string shortest_amount(std::uint64_t hundredths) {
  const std::uint64_t cents = hundredths % 100;
  if (cents % 10 == 0) return fmt::format("{}.{}", hundredths / 100, cents / 10);
  return fmt::format("{}.{:02}", hundredths / 100, cents);
}

}  // namespace kestrin
