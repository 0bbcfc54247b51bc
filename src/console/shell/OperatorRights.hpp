// Which of the console's actions the logged-in account may use: each action is gated by the request it sends,
// through the service's own rights table (common/rights), so the console offers exactly what the service serves.
#pragma once
#include <optional>
#include <vector>

#include <QString>

#include "console/Mapping.hpp"
#include "console/shell/OperatorRole.hpp"

class QAction;

namespace kestrin::console {

class AlertsWindow;
class DevicesWindow;
class EventLogWindow;
class UsersWindow;

class OperatorRights {
 public:
  // The actions of the three views and the alerts window that send a request not every role may send.
  OperatorRights(const DevicesWindow& devices, const UsersWindow& users, const EventLogWindow& events,
                 const AlertsWindow& alerts);

  // Enables the actions the role may use, with their own tool tips, and disables the others with a tool tip that
  // says why ("Недоступно для ролі «Диспетчер»").
  void apply(Role role) const;

  static QString refusalTip(Role role);

  // Whether an account of ROLE may send REQUEST (as the console builds it), and the tool tip an action that sends
  // it then shows (empty: the action's own). Before the service has named the role, everything is offered: the
  // service decides meanwhile.
  struct Gate {
    bool allowed;
    QString toolTip;
  };
  static Gate gate(std::optional<Role> role, const Mapping& request);

 private:
  struct GuardedAction {
    QAction* action;
    Mapping request;
    QString toolTip;  // the action's own tip, given back when the action is enabled again
  };
  static GuardedAction guard(QAction* action, Mapping request);

  std::vector<GuardedAction> actions_;
};

}  // namespace kestrin::console
