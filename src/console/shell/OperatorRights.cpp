// The rights of the console's actions.
#include "console/shell/OperatorRights.hpp"

#include <QAction>

#include "console/alerts/AlertsWindow.hpp"
#include "console/devices/DevicesWindow.hpp"
#include "console/events/EventLogWindow.hpp"
#include "console/users/UsersWindow.hpp"

namespace kestrin::console {

OperatorRights::OperatorRights(const DevicesWindow& devices, const UsersWindow& users, const EventLogWindow& events,
                               const AlertsWindow& alerts)
    : actions_{
          guard(devices.addDeviceAction, OperatorRight::Administer),
          guard(devices.importDevicesAction, OperatorRight::Administer),
          guard(devices.remaneDeviceAction, OperatorRight::Administer),
          guard(devices.deleteDeviceAction, OperatorRight::Administer),
          guard(devices.settingsAction, OperatorRight::Administer),
          guard(users.remaneDeviceAction, OperatorRight::Administer),
          guard(users.addNewUserAction, OperatorRight::Operate),
          guard(users.editUserAction, OperatorRight::Operate),
          guard(users.deleteUserAction, OperatorRight::Operate),
          guard(users.importUsersAction, OperatorRight::Operate),
          guard(users.deleteAllUsersAction, OperatorRight::Operate),
          guard(users.syncUsersAction, OperatorRight::Operate),
          guard(users.timeSyncAction, OperatorRight::Operate),
          guard(users.balanceAction, OperatorRight::Operate),
          guard(users.firmwareVersionAction, OperatorRight::Operate),
          guard(users.firmwareUpdateAction, OperatorRight::Operate),
          guard(users.downloadARMAction, OperatorRight::Operate),
          guard(users.sendATCommandAction, OperatorRight::Operate),
          guard(events.clearLogAction, OperatorRight::Operate),
          guard(alerts.acknowledgeAction, OperatorRight::Operate),
      } {}

OperatorRights::GuardedAction OperatorRights::guard(QAction* action, OperatorRight right) const {
  return {action, right, action->toolTip()};
}

void OperatorRights::apply(OperatorRole role) const {
  for (const GuardedAction& guarded : actions_) {
    const bool allowed = roleAllows(role, guarded.right);
    guarded.action->setEnabled(allowed);
    guarded.action->setToolTip(allowed ? guarded.toolTip : refusalTip(role));
  }
}

OperatorRights::Gate OperatorRights::gate(std::optional<OperatorRole> role, OperatorRight right) {
  if (!role || roleAllows(*role, right)) return {true, QString()};
  return {false, refusalTip(*role)};
}

QString OperatorRights::refusalTip(OperatorRole role) {
  return QStringLiteral("Недоступно для ролі «%1»").arg(roleTitle(role));
}

}  // namespace kestrin::console
