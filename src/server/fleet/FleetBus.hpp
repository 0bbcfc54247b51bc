// FleetBus: how a gateway tells the other gateways on its PostgreSQL database what it changed, as notifications on
// one channel, each a JSON object naming its sender (`from`) and its `kind`. Any thread may publish.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "server/admin/ChangeJournal.hpp"
#include "server/db/Database.hpp"
#include "server/device/Messenger.hpp"

namespace kestrin::fleet {

inline constexpr const char* kFleetChannel = "kestrin_fleet";

// The kinds of notification, with their keys besides `from` and `kind`:
//   link      a device's newest link is now the sender's: imei, row, link (its number)
//   unlinked  devices went offline: rows
//   command   a command was stored for a device: imei, id, client (who sent it)
//   cancel    a waiting command was cancelled: imei, id
//   users     a device's users changed: imei
//   message   a message for the operators: type, text, for (the client a command's result is for, when any)
//   journal   a shared change of the journal: change (its kind's number), row, imei
//   handover  an alert waits for its hand-over (the fleet's duties)
class FleetBus {
 public:
  // Notifications are sent through `db`, the gateway's shared connection.
  FleetBus(Database& db, std::string gateway);

  const std::string& gateway() const { return gateway_; }

  // The statement that tells of the device's new link: run it in the transaction that claims the link.
  DbStatement link_claimed(const std::string& imei, std::int64_t row, std::int64_t link) const;
  void links_ended(const std::vector<std::int64_t>& rows);
  void command_stored(const std::string& imei, std::int64_t id, const std::string& client);
  void command_cancelled(const std::string& imei, std::int64_t id);
  void users_changed(const std::string& imei);
  void message(const DeviceMessage& message, const std::optional<std::string>& result_for);
  void journal(const admin::ChangeJournal::Shared& change);
  void handover_waiting();

 private:
  nlohmann::json event(const char* kind) const;
  // Sends one notification now; a failure is logged, not thrown: what it announces is stored already, and the other
  // gateways read it again when they next need it (a device's admission, a listener's reconnection).
  void publish(const nlohmann::json& event);

  Database& db_;
  const std::string gateway_;
};

// The journal change an event of kind `journal` carries.
admin::ChangeJournal::Shared shared_change(const nlohmann::json& event);

}  // namespace kestrin::fleet
