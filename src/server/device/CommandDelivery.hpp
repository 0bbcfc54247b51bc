// Command delivery: the in-flight command of a connection, its sends, completions and put-back; modes 02 and 06.
#pragma once
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "common/Bytes.hpp"
#include "common/Common.hpp"
#include "server/device/Messenger.hpp"
#include "common/Time.hpp"
#include "server/db/Database.hpp"

namespace kestrin {
class TRAVIK;

// At admission: registers the device's queue, queues the first read of its user list when it is due
// (queue_first_read), and takes its first command as the in-flight one.
void take_at_admission(TRAVIK& device);
// The in-flight command, else the queued ones: the command packet that answers this LifePulse, or nullopt to
// go on with the user push.
std::optional<Bytes> deliver_command(TRAVIK& device);
// The in-flight command is done: its result is the message, which the operators are told; the
// slot is cleared.
void complete(TRAVIK& device, const DeviceMessage& message);
// The in-flight command failed: its result is the message (none: an empty result), which the operators are told;
// the slot is cleared.
void fail(TRAVIK& device, const std::optional<DeviceMessage>& message);
// True when the in-flight command's text is exactly the code of `command`.
bool in_flight_is(const TRAVIK& device, Commands command);
// Completes the in-flight command with the message when it is `command`; any other command stays.
void complete_if(TRAVIK& device, Commands command, const DeviceMessage& message);
// End of a connection: every in-flight command but "08" goes back to the front of the device's queue; a firmware
// update ends there (done once it was sent, failed when it never was), without a message.
void put_back(TRAVIK& device);
// At start: the stored waiting and sent commands go back to their devices' queues in the order they were queued,
// each with the sends it has left; a firmware update that was sent ended with its connection, as put_back has it.
void restore_queues(Database& db, Messenger& messenger, Clock::time_point now);

// With other gateways on the database, another gateway may have queued, sent or finished the device's commands since
// this one last held it: at admission, before take_at_admission, the stored commands leave its queue (those that are
// not stored stay), and queue_stored_commands puts back what the database holds.
void forget_stored_commands(TRAVIK& device);
// Queues, last and in order, the device's stored waiting and sent commands (or the one command `id`) that are neither
// queued nor in flight here; a command's result goes to `client`.
void queue_stored_commands(TRAVIK& device, std::optional<std::int64_t> id = std::nullopt,
                           const std::string& client = {});

// Mode 02 (balance report) and mode 06 (command response). A balance message without digits throws.
void handle_balance(TRAVIK& device, std::string_view message);
void handle_command_response(TRAVIK& device, std::string_view message);

// b'...' byte-string literal of a modem response.
std::string render_bytes_literal(std::span<const std::uint8_t> bytes);
// n/100 in its shortest decimal form with at least one decimal: 1250 -> "12.5", 7 -> "0.07".
std::string shortest_amount(std::uint64_t hundredths);

}  // namespace kestrin
