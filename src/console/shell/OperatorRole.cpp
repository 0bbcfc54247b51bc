// The roles' names and titles as Qt strings.
#include "console/shell/OperatorRole.hpp"

#include "console/Mapping.hpp"

namespace kestrin::console {

// Converts roles to and from the names and titles of the shared rights table, so these functions
// hold no role strings of their own.
QString roleName(Role role) { return fromUtf8(admin::role_name(role)); }

std::optional<Role> roleFromName(const QString& name) { return admin::role_from_name(name.toStdString()); }

QString roleTitle(Role role) { return fromUtf8(admin::role_title(role)); }

QString roleTitle(const QString& name) {
  const std::optional<Role> role = roleFromName(name);
  return role ? roleTitle(*role) : name;
}

}  // namespace kestrin::console
