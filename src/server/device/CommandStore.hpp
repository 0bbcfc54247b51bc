// The stored commands: each device command as it is queued, sent and finished, so that the queues outlive a restart
// and the operator can see what came of each command. The in-memory queues stay the source of delivery.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "server/device/Messenger.hpp"
#include "common/Time.hpp"
#include "server/db/Database.hpp"

namespace kestrin {

// The `status` column of admin_commands. Waiting: queued, never sent; sent: given to the device at least once and
// not finished (in flight, or put back after its connection ended); done: completed by the device's answer;
// failed: no sends left, refused or ended by a device error; cancelled: taken out of the queue by the operator.
enum class CommandStatus : std::int64_t { waiting = 0, sent = 1, done = 2, failed = 3, cancelled = 4 };

// "waiting", "sent", "done", "failed" or "cancelled"; empty for a value no status has.
std::string_view status_word(std::int64_t status);

// The finished commands kept per device, newest first; waiting and sent ones are never dropped.
inline constexpr std::int64_t kFinishedCommandsKept = 100;

// admin_command_details (payload, queued and finished times) beside admin_commands, and the index by device;
// created when missing.
void create_command_tables(Database& db);

// The row_id of the device with this IMEI.
std::optional<std::int64_t> device_row_id(Database& db, const std::string& imei);

// Stores a new waiting command of the device (both rows in one transaction); its row_id. Only the admin thread
// stores commands.
std::int64_t store_command(Database& db, std::int64_t device_row, const Command& command, Clock::time_point now);

// One more send of the command: the sends made so far, status sent. False, and nothing written, when the command
// is no longer waiting or sent (an operator cancelled it meanwhile, or its device was deleted): it is not to be sent.
bool record_send(Database& db, std::int64_t device_row, std::int64_t row_id, std::int64_t sends);

// The command finished: its status, result and finish time; then the device's finished commands beyond the bound
// go. One transaction.
void record_outcome(Database& db, std::int64_t device_row, std::int64_t row_id, CommandStatus status,
                    const std::string& result, Clock::time_point now);

// What the cancel request needs to know of one command of the device.
struct StoredCommand {
  std::string command;
  CommandStatus status;
};
std::optional<StoredCommand> find_command(Database& db, std::int64_t device_row, std::int64_t row_id);

// Marks a waiting command cancelled with the operator's message as its result, finished now, within the bound of
// finished commands; false when it was not waiting. The stored status decides: a command whose first send is recorded
// first is not cancelled, and one cancelled first is never sent (see record_send).
bool mark_cancelled(Database& db, std::int64_t device_row, std::int64_t row_id, const std::string& result,
                    Clock::time_point now);

// The device's commands, newest first: row_id, command, payload, status (a number), progress, result, queued_at,
// finished_at; texts that are not set are empty.
std::vector<DbRow> device_commands(Database& db, const std::string& imei);

// A command to go back into its device's queue at start.
struct UnfinishedCommand {
  std::string imei;
  std::int64_t device_row;
  CommandStatus status;
  Command command;  // with the sends it has left
};
// Which unfinished commands to read: of every device, of one device, or the one command; both: that command when
// it is the device's.
struct UnfinishedOf {
  std::optional<std::int64_t> device_row{};
  std::optional<std::int64_t> id{};
};
// Waiting and sent commands, in the order they were queued.
std::vector<UnfinishedCommand> unfinished_commands(Database& db, const UnfinishedOf& of = {});

// The statements that delete the commands of the device with this IMEI (run before its devices row goes).
std::vector<DbStatement> delete_device_commands(const std::string& imei);

}  // namespace kestrin
