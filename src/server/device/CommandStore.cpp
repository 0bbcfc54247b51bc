// The command store: admin_commands holds the code, sends, result and status of each command; the table of our own
// beside it, admin_command_details, holds what those columns cannot (payload and times) under the same row_id.
#include "server/device/CommandStore.hpp"

#include <array>

#include "server/db/EngineSql.hpp"

namespace kestrin {
namespace {

// The stored number carries an order the queries rely on: everything up to sent is unfinished,
// everything above it has ended. A new status has to be placed with that in mind.
std::int64_t code_of(CommandStatus status) { return static_cast<std::int64_t>(status); }

// The finished commands of one device beyond the newest ones kept (parameters: device row, sent, how many kept).
constexpr const char* kBeyondBound =
    "SELECT row_id FROM admin_commands WHERE device_row_id = ?1 AND status > ?2 AND row_id NOT IN "
    "(SELECT row_id FROM admin_commands WHERE device_row_id = ?1 AND status > ?2 ORDER BY row_id DESC LIMIT ?3)";

// The details go first because both deletes find their rows through admin_commands; once the
// command rows were gone, the subquery would no longer name them and their details would stay
// behind. Waiting and sent commands neither count towards the bound nor get deleted. Were the
// bound 2 and the finished rows 4, 7 and 9, row 4 would go from both tables.
std::vector<DbStatement> trim_statements(std::int64_t device_row) {
  const DbParams beyond{device_row, code_of(CommandStatus::sent), kFinishedCommandsKept};
  return {{std::string("DELETE FROM admin_command_details WHERE row_id IN (") + kBeyondBound + ")", beyond},
          {std::string("DELETE FROM admin_commands WHERE row_id IN (") + kBeyondBound + ")", beyond}};
}


}  // namespace

// The word's position is the stored status number, so the list must keep the order of those
// numbers. A number outside 0 to 4, such as -1 or 5, gives an empty view.
std::string_view status_word(std::int64_t status) {
  static constexpr std::array<std::string_view, 5> words{"waiting", "sent", "done", "failed", "cancelled"};
  return status >= 0 && status < static_cast<std::int64_t>(words.size()) ? words[static_cast<std::size_t>(status)]
                                                                          : std::string_view();
}

// Runs at each start through add_own_tables, so both statements must tolerate what already exists.
// The index needs admin_commands to be there beforehand.
void create_command_tables(Database& db) {
  db.execute_transaction({
      {engine_sql(db, "CREATE TABLE IF NOT EXISTS admin_command_details ({row_key}, "
                       "payload {any_text} NOT NULL DEFAULT '', queued_at TEXT NOT NULL, finished_at TEXT DEFAULT NULL)"),
       {}},
      {"CREATE INDEX IF NOT EXISTS admin_commands_device_index ON admin_commands (device_row_id)", {}},
  });
}

std::optional<std::int64_t> device_row_id(Database& db, const std::string& imei) {
  const auto row = db.fetchone("SELECT row_id FROM devices WHERE IMEI = ?", {imei});
  if (!row) return std::nullopt;
  return as_int(row->front());
}

// The insert into admin_commands comes first because the details row takes over its row id, which
// is also the value returned. Progress is left to its column default of 0, so the command starts
// with all its sends.
std::int64_t store_command(Database& db, std::int64_t device_row, const Command& command,
                           Clock::time_point now) {
  return as_int(db.execute_returning({
      {"INSERT INTO admin_commands (device_row_id, command, status) VALUES (?, ?, ?) RETURNING row_id",
       {device_row, command.command, code_of(CommandStatus::waiting)}},
      {engine_sql(db, "INSERT INTO admin_command_details (row_id, payload, queued_at) VALUES ({last_id}, ?, ?)"),
       {any_text(db, command.payload), local_datetime_text(now)}},
  }).front());
}

// Stores the total number of sends so far, not an increment. The status condition lets a first
// send (waiting) and a repeat (sent) through but matches no row once the command has ended or is
// gone; send_in_flight then drops the command instead of sending it.
bool record_send(Database& db, std::int64_t device_row, std::int64_t row_id, std::int64_t sends) {
  return db.execute("UPDATE admin_commands SET progress = ?1, status = ?2 WHERE row_id = ?3 AND device_row_id = ?4 "
                    "AND status <= ?2",
                    {sends, code_of(CommandStatus::sent), row_id, device_row}) > 0;
}

void record_outcome(Database& db, std::int64_t device_row, std::int64_t row_id, CommandStatus status,
                    const std::string& result, Clock::time_point now) {
  std::vector<DbStatement> statements{
      {"UPDATE admin_commands SET status = ?, result = ? WHERE row_id = ? AND device_row_id = ?",
       {code_of(status), result, row_id, device_row}},
      {"UPDATE admin_command_details SET finished_at = ? WHERE row_id = ?", {local_datetime_text(now), row_id}},
  };
  // Trimming follows the update so that the command just ended counts among the finished ones.
  // Rows are kept by highest row id, not by latest finish.
  for (DbStatement& trim : trim_statements(device_row)) statements.push_back(std::move(trim));
  db.execute_transaction(statements);
}

// The device row is part of the condition, so a command id that belongs to another device gives
// nullopt.
std::optional<StoredCommand> find_command(Database& db, std::int64_t device_row, std::int64_t row_id) {
  const auto row =
      db.fetchone("SELECT command, status FROM admin_commands WHERE row_id = ? AND device_row_id = ?", {row_id, device_row});
  if (!row) return std::nullopt;
  return StoredCommand{as_text((*row)[0]), static_cast<CommandStatus>(as_int((*row)[1]))};
}

// Only a waiting command can be cancelled. If record_send has already marked it sent, the first
// update matches nothing, the finish time stays as it was and the result is false.
bool mark_cancelled(Database& db, std::int64_t device_row, std::int64_t row_id, const std::string& result,
                    Clock::time_point now) {
  std::vector<DbStatement> statements{
      {"UPDATE admin_commands SET status = ?, result = ? WHERE row_id = ? AND device_row_id = ? AND status = ?",
       {code_of(CommandStatus::cancelled), result, row_id, device_row, code_of(CommandStatus::waiting)}},
      // The time is set only when the statement before set the status: a command cancelled earlier has its time.
      {"UPDATE admin_command_details SET finished_at = ?1 WHERE row_id = ?2 AND finished_at IS NULL AND EXISTS "
       "(SELECT 1 FROM admin_commands WHERE row_id = ?2 AND status = ?3)",
       {local_datetime_text(now), row_id, code_of(CommandStatus::cancelled)}},
  };
  for (DbStatement& trim : trim_statements(device_row)) statements.push_back(std::move(trim));
  // The first count belongs to the status update, so that statement must stay at the head of the
  // list.
  return db.execute_transaction(statements).front() > 0;
}

std::vector<DbRow> device_commands(Database& db, const std::string& imei) {
  std::vector<DbRow> rows = db.fetchall(
      "SELECT c.row_id, c.command, d.payload, c.status, c.progress, c.result, d.queued_at, d.finished_at "
      "FROM admin_commands c JOIN devices v ON v.row_id = c.device_row_id "
      "LEFT JOIN admin_command_details d ON d.row_id = c.row_id WHERE v.IMEI = ? ORDER BY c.row_id DESC",
      {imei});
  for (DbRow& row : rows) {
    // These are positions in the select list above: payload, result, queued_at and finished_at.
    // The left join leaves the payload and both times null for a command without a details row.
    for (const std::size_t text : {2, 5, 6, 7}) row[text] = any_text_value(row[text]);
  }
  return rows;
}

// With neither filter set it covers every device, as restore_queues needs. Ordering by row id
// gives back the order in which the commands were stored.
std::vector<UnfinishedCommand> unfinished_commands(Database& db, const UnfinishedOf& of) {
  std::string sql =
      "SELECT v.IMEI, c.device_row_id, c.status, c.command, d.payload, c.progress, c.row_id "
      "FROM admin_commands c JOIN devices v ON v.row_id = c.device_row_id "
      "LEFT JOIN admin_command_details d ON d.row_id = c.row_id WHERE c.status <= ?";
  DbParams params{code_of(CommandStatus::sent)};
  // Each added condition appends its parameter at once, which keeps the values in the order of the
  // question marks.
  if (of.device_row) {
    sql += " AND c.device_row_id = ?";
    params.emplace_back(*of.device_row);
  }
  if (of.id) {
    sql += " AND c.row_id = ?";
    params.emplace_back(*of.id);
  }
  std::vector<UnfinishedCommand> commands;
  for (const DbRow& row : db.fetchall(sql + " ORDER BY c.row_id", params)) {
    // Progress holds the sends already made, so the difference is what remains: were kCommandSends
    // 3, a progress of 1 would leave 2.
    Command command{as_text(row[3]), any_text_value(row[4]), kCommandSends - static_cast<int>(as_int(row[5])),
                    as_int(row[6])};
    commands.push_back(
        {as_text(row[0]), as_int(row[1]), static_cast<CommandStatus>(as_int(row[2])), std::move(command)});
  }
  return commands;
}

// Only builds the statements; the caller runs them, in this order and while the devices row still
// exists, since both find the commands by joining it on the IMEI.
std::vector<DbStatement> delete_device_commands(const std::string& imei) {
  constexpr const char* kOfDevice =
      "SELECT c.row_id FROM admin_commands c JOIN devices v ON v.row_id = c.device_row_id WHERE v.IMEI = ?";
  return {{std::string("DELETE FROM admin_command_details WHERE row_id IN (") + kOfDevice + ")", {imei}},
          {std::string("DELETE FROM admin_commands WHERE row_id IN (") + kOfDevice + ")", {imei}}};
}

}  // namespace kestrin
