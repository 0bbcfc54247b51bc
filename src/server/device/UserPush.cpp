// User push: pending rows are selected after the schedule rules, packed into one frame of up to 23 records and
// marked SENT only while they still hold the packed values, so an edit made meanwhile is sent at a later push.
#include "server/device/UserPush.hpp"

#include <limits>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "common/Common.hpp"
#include "server/device/Messenger.hpp"
#include "server/admin/ClientSessions.hpp"
#include "server/device/DeviceLog.hpp"
#include "server/users/PendingUsers.hpp"
#include "server/users/ScheduleRules.hpp"
#include "server/device/UserRecords.hpp"

namespace kestrin {

namespace {

// Records are added while the push is shorter than this; 23 records of 11 bytes make 253.
constexpr std::size_t kPushSizeLimit = 249;

std::optional<std::int64_t> int_value(const DbValue& value) {
  if (const auto* number = std::get_if<std::int64_t>(&value)) return *number;
  return std::nullopt;
}

// A selected row: row_id, user_id, phone, user_type, daily_attempts, left_attempts, whitelist, action.
// nullopt when a column holds a value of another kind than the table declares.
std::optional<User> read_user(const DbRow& row) {
  const auto* phone = std::get_if<std::string>(&row[2]);
  const auto user_id = int_value(row[1]), user_type = int_value(row[3]), daily = int_value(row[4]),
             left = int_value(row[5]), whitelist = int_value(row[6]), action = int_value(row[7]);
  if (!phone || !user_id || !user_type || !daily || !left || !whitelist || !action) return std::nullopt;
  return User{*user_id, *phone, *user_type, *daily, *left, *whitelist, *action};
}

std::optional<PendingUser> read_pending(const DbRow& row) {
  const auto user = read_user(row);
  if (!user) return std::nullopt;
  auto record = pack_user_record(*user);
  if (!record) return std::nullopt;
  return PendingUser{as_int(row[0]), *user, std::move(*record)};
}

std::string describe(const DbValue& value) {
  return std::visit(
      [](const auto& v) -> std::string {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, std::monostate>) return "NULL";
        else if constexpr (std::is_same_v<T, std::string>) return "'" + v + "'";
        else if constexpr (std::is_same_v<T, Bytes>) return "x'" + to_hex(v) + "'";
        else return fmt::format("{}", v);
      },
      value);
}

std::string describe_row(const DbRow& row) {
  return fmt::format("row_id {} (user_id {}, phone {}, daily_attempts {}, left_attempts {}, whitelist {}, action {})",
                     describe(row[0]), describe(row[1]), describe(row[2]), describe(row[4]), describe(row[5]),
                     describe(row[6]), describe(row[7]));
}

// The operator's status line for users that cannot be pushed, naming the device and the users' IDs.
void tell_operator_unsent(const TRAVIK& device, const std::vector<DbRow>& rows) {
  std::vector<std::string> ids;
  for (const auto& row : rows)
    ids.push_back(std::holds_alternative<std::string>(row[1]) ? as_text(row[1]) : describe(row[1]));
  device.service.sessions.deliver(DeviceMessage{"status_msg",
                                                fmt::format("Пристрій '{}': користувачів з ID {} не надіслано, їхні"
                                                            " збережені дані не дають запису пристрою",
                                                            device.IMEI, fmt::join(ids, ", "))});
}

// Rows that give no device record stay NEW and come back at every LifePulse: the log and the operator hear of
// them once per connection, and again when they change.
void report_unsent(TRAVIK& device, const std::vector<DbRow>& rows) {
  std::vector<std::string> described;
  for (const auto& row : rows) described.push_back(describe_row(row));
  std::string report = fmt::format("{}", fmt::join(described, "; "));
  if (report != device.unsent_users && !report.empty()) {
    SPDLOG_LOGGER_WARN(device_log(), "{}Users not sent, their stored values do not give a device record: {}",
                       device.prefix(), report);
    tell_operator_unsent(device, rows);
  }
  device.unsent_users = std::move(report);
}

struct Push {
  Bytes body;
  std::vector<const PendingUser*> packed;
};

Push pack_push(const std::vector<PendingUser>& users) {
  Push push;
  for (const auto& user : users) {
    if (push.body.size() >= kPushSizeLimit) break;
    push.body.insert(push.body.end(), user.record.begin(), user.record.end());
    push.packed.push_back(&user);
  }
  return push;
}

// Marks SENT each packed row that is still NEW and still holds the values that were packed.
std::int64_t mark_sent(TRAVIK& device, const std::vector<const PendingUser*>& packed) {
  std::vector<users::PackedUser> rows;
  for (const auto* pending : packed) rows.push_back({pending->row_id, pending->user});
  return users::mark_sent(device.db_conn, device.IMEI, rows);
}

}  // namespace

std::vector<PendingUser> select_pending_users(TRAVIK& device) {
  std::vector<PendingUser> selected;
  std::vector<DbRow> unpackable;
  std::int64_t after = std::numeric_limits<std::int64_t>::min();
  while (selected.size() < kMaxPushUsers) {
    const auto rows = users::next_new_rows(device.db_conn, device.IMEI, after, kMaxPushUsers);
    for (const auto& row : rows) {
      after = as_int(row[0]);
      if (auto pending = read_pending(row)) {
        selected.push_back(std::move(*pending));
        if (selected.size() == kMaxPushUsers) break;
      } else {
        unpackable.push_back(row);
      }
    }
    if (rows.size() < kMaxPushUsers) break;
  }
  report_unsent(device, unpackable);
  return selected;
}

Bytes push_selected(TRAVIK& device, const std::vector<PendingUser>& selected) {
  if (selected.empty()) return {};
  const Push push = pack_push(selected);
  const auto marked = mark_sent(device, push.packed);
  SPDLOG_LOGGER_DEBUG(device_log(), "{}Users pushed: {}, marked SENT: {}", device.prefix(), push.packed.size(),
                      marked);
  return push.body;
}

void reset_sent_users(TRAVIK& device, std::uint64_t changes) {
  UsersTableSeen& seen = device.users_seen;
  if (seen.no_sent == changes) return;
  users::reset_sent(device.db_conn, device.IMEI);
  seen.no_sent = changes;
}

Bytes push_pending_users(TRAVIK& device, std::uint64_t changes) {
  UsersTableSeen& seen = device.users_seen;
  if (seen.scheduled_checked != changes) {
    seen.scheduled = has_scheduled_users(device.db_conn, device.IMEI);
    seen.scheduled_checked = changes;
  }
  const bool ruled = seen.scheduled && run_schedule_rules(device.db_conn, device.IMEI, device.now()) > 0;
  if (seen.nothing_due == changes && !ruled) return {};
  Bytes body = push_selected(device, select_pending_users(device));
  if (body.empty()) seen.nothing_due = changes;
  return body;
}

}  // namespace kestrin
