// The operator roles of the shared rights table (common/rights) in the console's own strings.
#pragma once
#include <optional>

#include <QString>

#include "common/rights/Roles.hpp"

namespace kestrin::console {

using admin::Role;

// "administrator", "dispatcher", "viewer": the names of the requests and answers.
QString roleName(Role role);
std::optional<Role> roleFromName(const QString& name);
// "Адміністратор", "Диспетчер", "Спостерігач": what the console shows.
QString roleTitle(Role role);
// The title of a role the service named, or the name itself when the console does not know it.
QString roleTitle(const QString& name);

}  // namespace kestrin::console
