// ServiceState: what the parts of one service share: the message queues, the admin clients, the journal of changes,
// the alert monitor, the alert command and the fleet's bus. The service host owns one and lends it to its Server; tests build their
// own.
#pragma once
#include "server/admin/ChangeJournal.hpp"
#include "server/admin/ClientSessions.hpp"
#include "server/alerts/AlertCommand.hpp"
#include "server/alerts/AlertMonitor.hpp"
#include "server/device/Messenger.hpp"

namespace kestrin {
namespace fleet {
class FleetBus;
}

// Each member keeps its own lock: the device link's thread and the admin channel's thread use them together.
struct ServiceState {
  Messenger messenger;
  admin::ClientSessions sessions{messenger};
  // What changed in the devices and alerts, for the admin channel's `changes`.
  admin::ChangeJournal journal;
  alerts::AlertCommand alert_command{alerts::alerts_conf_path()};
  alerts::AlertMonitor alerts{sessions};
  // How the other gateways on a PostgreSQL database are told what this one stored for them; null with one gateway.
  fleet::FleetBus* fleet = nullptr;
};

}  // namespace kestrin
