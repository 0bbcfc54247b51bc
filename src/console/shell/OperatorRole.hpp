// The roles of operator accounts as the service names them, with their Ukrainian titles and the rights each grants.
#pragma once
#include <optional>

#include <QList>
#include <QString>

namespace kestrin::console {

enum class OperatorRole { Administrator, Dispatcher, Viewer };

// What a console action needs, as the service grants it by role.
enum class OperatorRight {
  Read,       // the devices list, users of devices, event logs
  Operate,    // change users of devices, send commands, clear event logs
  Administer  // register, rename and delete devices; settings; accounts; the record of actions
};

// Every role, most rights first.
QList<OperatorRole> operatorRoles();
// "administrator", "dispatcher", "viewer": the names of the requests and answers.
QString roleName(OperatorRole role);
std::optional<OperatorRole> roleFromName(const QString& name);
// "Адміністратор", "Диспетчер", "Спостерігач": what the console shows.
QString roleTitle(OperatorRole role);
// The title of a role the service named, or the name itself when the console does not know it.
QString roleTitle(const QString& name);
bool roleAllows(OperatorRole role, OperatorRight right);

}  // namespace kestrin::console
