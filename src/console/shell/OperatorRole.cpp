// The roles of operator accounts.
#include "console/shell/OperatorRole.hpp"

namespace kestrin::console {

QList<OperatorRole> operatorRoles() {
  return {OperatorRole::Administrator, OperatorRole::Dispatcher, OperatorRole::Viewer};
}

QString roleName(OperatorRole role) {
  switch (role) {
    case OperatorRole::Administrator: return QStringLiteral("administrator");
    case OperatorRole::Dispatcher: return QStringLiteral("dispatcher");
    case OperatorRole::Viewer: return QStringLiteral("viewer");
  }
  return {};
}

std::optional<OperatorRole> roleFromName(const QString& name) {
  for (const OperatorRole role : operatorRoles()) {
    if (roleName(role) == name) return role;
  }
  return std::nullopt;
}

QString roleTitle(OperatorRole role) {
  switch (role) {
    case OperatorRole::Administrator: return QStringLiteral("Адміністратор");
    case OperatorRole::Dispatcher: return QStringLiteral("Диспетчер");
    case OperatorRole::Viewer: return QStringLiteral("Спостерігач");
  }
  return {};
}

QString roleTitle(const QString& name) {
  const std::optional<OperatorRole> role = roleFromName(name);
  return role ? roleTitle(*role) : name;
}

bool roleAllows(OperatorRole role, OperatorRight right) {
  switch (role) {
    case OperatorRole::Administrator: return true;
    case OperatorRole::Dispatcher: return right != OperatorRight::Administer;
    case OperatorRole::Viewer: return right == OperatorRight::Read;
  }
  return false;
}

}  // namespace kestrin::console
