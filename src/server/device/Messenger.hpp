// Message queues between the admin channel and the device connections: commands per IMEI, messages for "GUI".
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

namespace kestrin {

// The sends a new command has.
inline constexpr int kCommandSends = 3;

struct Command {
  // Constructors rather than an aggregate, so that Command{"09"} leaves payload and attempt at their defaults
  // without -Wmissing-field-initializers warnings.
  Command() = default;
  Command(std::string command, std::string payload = {}, int attempt = kCommandSends, std::int64_t row_id = 0)
      : command(std::move(command)), payload(std::move(payload)), attempt(attempt), row_id(row_id) {}

  std::string command;          // the code as the request gave it, e.g. "09"
  std::string payload;          // sent after the code as UTF-8
  int attempt = kCommandSends;  // sends left
  std::int64_t row_id = 0;      // its row in admin_commands; 0 for a command that is not stored
  std::string client;           // the id of the client that sent it (kept in memory only); empty for none
  bool operator==(const Command&) const = default;
};

struct DeviceMessage {
  std::string msg_type = "status_msg";  // "status_msg" or "info_msg"
  std::string message;
  nlohmann::json to_json() const;  // {msg_type: message}
  bool operator==(const DeviceMessage&) const = default;
};

using QueueRecord = std::variant<Command, DeviceMessage>;

// For the queue operations that take a predicate: whether a record is the stored command `row_id`.
inline auto is_command(std::int64_t row_id) {
  return [row_id](const QueueRecord& record) {
    const auto* command = std::get_if<Command>(&record);
    return command && command->row_id == row_id;
  };
}

// The most messages the operator's queue "GUI" holds; beyond that the oldest are dropped.
inline constexpr std::size_t kMaxOperatorMessages = 1000;

// A table of queues under one lock; each operation is atomic.
class Messenger {
 public:
  Messenger();
  ~Messenger();
  Messenger(const Messenger&) = delete;
  Messenger& operator=(const Messenger&) = delete;

  void register_(const std::string& identifier);
  bool has_message(const std::string& recipient) const;
  void append(const std::string& recipient, QueueRecord record);       // creates a missing queue (WARNING)
  void append_left(const std::string& recipient, QueueRecord record);  // missing queue: ERROR, dropped
  void extend(const std::string& recipient, std::vector<QueueRecord> records);  // missing queue: ERROR, dropped
  std::optional<QueueRecord> pop_left(const std::string& identifier);  // missing queue: WARNING
  // Removes the records of the identifier's queue that `matches`; the number removed (0 without a queue).
  std::size_t remove_if(const std::string& identifier, const std::function<bool(const QueueRecord&)>& matches);
  // Whether a record of the identifier's queue `matches` (false without a queue).
  bool any_of(const std::string& identifier, const std::function<bool(const QueueRecord&)>& matches) const;

 private:
  struct Table;
  std::unique_ptr<Table> table_;
};

}  // namespace kestrin
