// Which of the console's actions needs which right: the one table of them, mirroring the rights the service checks
// (the service still refuses whatever an account may not do).
#pragma once
#include <optional>
#include <vector>

#include <QString>

#include "console/shell/OperatorRole.hpp"

class QAction;

namespace kestrin::console {

class AlertsWindow;
class DevicesWindow;
class EventLogWindow;
class UsersWindow;

class OperatorRights {
 public:
  // The actions of the three views and the alerts window that change something; reading actions are open to every
  // role.
  OperatorRights(const DevicesWindow& devices, const UsersWindow& users, const EventLogWindow& events,
                 const AlertsWindow& alerts);

  // Enables the actions the role may use, with their own tool tips, and disables the others with a tool tip that
  // says why ("Недоступно для ролі «Диспетчер»").
  void apply(OperatorRole role) const;

  static QString refusalTip(OperatorRole role);

  // For the actions of a window that enables them by what is selected: whether an action that needs RIGHT may be
  // enabled under ROLE (unknown until the service has said it: the service decides meanwhile), and the tool tip
  // each such action then shows (empty: the action's own text).
  struct Gate {
    bool allowed;
    QString toolTip;
  };
  static Gate gate(std::optional<OperatorRole> role, OperatorRight right);

 private:
  struct GuardedAction {
    QAction* action;
    OperatorRight right;
    QString toolTip;  // the action's own tip, given back when the action is enabled again
  };
  GuardedAction guard(QAction* action, OperatorRight right) const;

  std::vector<GuardedAction> actions_;
};

}  // namespace kestrin::console
