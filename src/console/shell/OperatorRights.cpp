// The requests the console's guarded actions send, and the gate each passes through.
#include "console/shell/OperatorRights.hpp"

#include <QAction>

#include "common/DevicesFile.hpp"
#include "common/rights/PathRights.hpp"
#include "console/Requests.hpp"
#include "console/alerts/AlertsWindow.hpp"
#include "console/devices/DevicesWindow.hpp"
#include "console/events/EventLogWindow.hpp"
#include "console/users/UsersWindow.hpp"

namespace kestrin::console {
namespace {

// The device, alert and command an action works on are chosen when it runs; its right does not depend on them.
const QString kAnyDevice = QStringLiteral("350000000000000");
constexpr qint64 kAnyId = 1;

// Stands for the eight actions of the users view that send a device command, so a role gets all of
// them or none.
Mapping sendCommand() { return requests::deviceAction(kAnyDevice, "send_command"); }

// Whether a request carries values besides its path and client id.
bool carriesData(const Mapping& request) {
  // Works on a copy because the caller's request is kept. A request with only a path and a client
  // gives false; one that also holds an id gives true.
  Mapping data = request;
  data.erase("path");
  data.erase("client");
  return !data.empty();
}

}  // namespace

// Pairs each action with a sample of its request, of which the check reads just the path and
// whether there is other data. An action missing from this list is not touched by apply and stays
// enabled for every role.
OperatorRights::OperatorRights(const DevicesWindow& devices, const UsersWindow& users, const EventLogWindow& events,
                               const AlertsWindow& alerts)
    : actions_{
          guard(devices.addDeviceAction, requests::deviceAction(kAnyDevice, "create")),
          guard(devices.importDevicesAction, devices_file::import_requests({}).front()),
          guard(devices.remaneDeviceAction, requests::deviceAction(kAnyDevice, "rename")),
          guard(devices.deleteDeviceAction, requests::deviceAction(kAnyDevice, "delete")),
          guard(devices.settingsAction, requests::config()),
          guard(devices.changePasswordAction, requests::changePassword()),
          guard(users.remaneDeviceAction, requests::deviceAction(kAnyDevice, "rename")),
          guard(users.addNewUserAction, requests::deviceAction(kAnyDevice, "add_user")),
          guard(users.editUserAction, requests::deviceAction(kAnyDevice, "edit_user")),
          guard(users.deleteUserAction, requests::deviceAction(kAnyDevice, "delete_user")),
          guard(users.importUsersAction, requests::deviceAction(kAnyDevice, "import_users")),
          guard(users.deleteAllUsersAction, sendCommand()),
          guard(users.syncUsersAction, sendCommand()),
          guard(users.timeSyncAction, sendCommand()),
          guard(users.balanceAction, sendCommand()),
          guard(users.firmwareVersionAction, sendCommand()),
          guard(users.firmwareUpdateAction, sendCommand()),
          guard(users.downloadARMAction, sendCommand()),
          guard(users.sendATCommandAction, sendCommand()),
          guard(events.clearLogAction, requests::deviceAction(kAnyDevice, "delete_events")),
          guard(alerts.acknowledgeAction, requests::acknowledgeAlert(kAnyId)),
      } {}

// The tool tip is read here, before apply can overwrite it with a refusal.
OperatorRights::GuardedAction OperatorRights::guard(QAction* action, Mapping request) {
  return {action, std::move(request), action->toolTip()};
}

// Can run again after another login: the result depends on the role and the stored tips alone, so
// an action refused to a viewer gets its own tip back for an administrator.
void OperatorRights::apply(Role role) const {
  for (const GuardedAction& guarded : actions_) {
    const Gate passage = gate(role, guarded.request);
    guarded.action->setEnabled(passage.allowed);
    guarded.action->setToolTip(passage.allowed ? guarded.toolTip : passage.toolTip);
  }
}

OperatorRights::Gate OperatorRights::gate(std::optional<Role> role, const Mapping& request) {
  // The empty role is tested first, since the rights check dereferences it. A request without a
  // path is checked as an empty path.
  if (!role || admin::may_send(*role, request.value("path", std::string()), carriesData(request))) return {true, {}};
  return {false, refusalTip(*role)};
}

QString OperatorRights::refusalTip(Role role) {
  return QStringLiteral("Недоступно для ролі «%1»").arg(roleTitle(role));
}

}  // namespace kestrin::console
