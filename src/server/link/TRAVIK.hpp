// TRAVIK: the protocol state of one admitted device connection: framing, dispatch by mode, the LifePulse.
#pragma once
#include <atomic>
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "common/Bytes.hpp"
#include "common/Time.hpp"
#include "server/link/Client.hpp"
#include "server/db/Database.hpp"
#include "server/db/StatusBatch.hpp"
#include "server/admin/ChangeJournal.hpp"
#include "server/host/ServiceState.hpp"

namespace kestrin {

// Error codes of the common reply.
enum class ServerError : std::uint8_t { No_Error = 0x00, IMEI_Error = 0x01, Length_Error = 0x02, ValueError = 0x03 };

// Raised when a frame's IMEI differs from the connection's: the connection ends without a reply.
struct ConnectionCancelled : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// What this connection's LifePulses have learned of the device's users table. Each fact is kept with the table's
// change count read before the statement that learned it: while the count stays there, the fact still holds.
struct UsersTableSeen {
  std::optional<std::uint64_t> no_sent;            // no row was SENT
  std::optional<std::uint64_t> nothing_due;        // the selection found no row to push
  std::optional<std::uint64_t> scheduled_checked;  // `scheduled` was read
  bool scheduled = false;                          // the table holds commercial or temporary users
};

// A frame cut up by position: IMEI text (15 digits), mode (2 hex digits), message (payload as hex text).
struct ParsedFrame {
  std::string imei;
  std::string mode;
  std::string message;
};

class TRAVIK : public AbstractClient {
 public:
  using NowFn = std::function<Clock::time_point()>;

  TRAVIK(std::string imei, std::int64_t row_id, Database& db_conn, ServiceState& service,
         NowFn now = Clock::now);

  asio::awaitable<Bytes> data_processing(const Bytes& frame) override;

  // Code bytes of `data` read as hex (else its UTF-8 bytes, with an ERROR line) followed by the payload's UTF-8.
  static Bytes pack_data(std::string_view data, std::string_view command_payload = {});
  // Lower-case hex of the L bytes after the length byte, cut by position. nullopt for an idle frame.
  static std::optional<ParsedFrame> parse_frame(const Bytes& frame);
  // The `row_id` of the device with this IMEI, or 0 (a database failure is logged and counts as no row).
  static std::int64_t get_row_id(const std::string& imei, Database& db_conn);

  // Local now for the schedule rules and timestamps; tests put it on a chosen day.
  Clock::time_point now() const { return now_(); }
  // "{IMEI} | " prefix of every device log line.
  std::string prefix() const { return IMEI + " | "; }

  std::string IMEI;
  std::int64_t row_id;
  Database& db_conn;
  ServiceState& service;                   // the queues, the operators and the alerts of the service
  std::optional<Command> message;          // the in-flight command
  std::filesystem::path db_sync_path;      // pending user list upload, empty when none
  std::size_t db_sync_records = 0;         // records in the pending upload file
  bool db_sync_refused = false;            // the pending upload went beyond a user list: refused until a LifePulse
  std::string unsent_users;                // the last report of NEW users that give no device record
  const std::atomic<std::uint64_t>& users_changes;  // committed changes to the device's users table
  UsersTableSeen users_seen;
  // Where an admitted connection's LifePulse status update goes to be committed with those of the other
  // connections served in the same turn of the loop; null (at admission): it is committed on its own at once.
  StatusBatch* status_batch = nullptr;
  // Where changes of the device's row are recorded once stored, for the admin channel's `changes`; null: nowhere.
  admin::ChangeJournal* journal = nullptr;

 private:
  asio::awaitable<Bytes> life_pulse(const std::string& message);
  asio::awaitable<void> store_status(std::string voltage);
  Bytes common_reply(ServerError error) const;
  NowFn now_;
};

}  // namespace kestrin
