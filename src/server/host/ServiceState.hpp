// ServiceState: what the parts of one service share: the message queues, the admin clients, the journal of changes,
// the alert monitor and the alert command. The service host owns one and lends it to its Server; tests build their
// own.
#pragma once
#include "server/admin/ChangeJournal.hpp"
#include "server/admin/ClientSessions.hpp"
#include "server/alerts/AlertCommand.hpp"
#include "server/alerts/AlertMonitor.hpp"
#include "server/device/Messenger.hpp"

namespace kestrin {

// Each member keeps its own lock: the device link's thread and the admin channel's thread use them together.
struct ServiceState {
  Messenger messenger;
  admin::ClientSessions sessions{messenger};
  // What changed in the devices and alerts, for the admin channel's `changes`.
  admin::ChangeJournal journal;
  alerts::AlertCommand alert_command{alerts::alerts_conf_path()};
  alerts::AlertMonitor alerts{sessions};
};

}  // namespace kestrin
