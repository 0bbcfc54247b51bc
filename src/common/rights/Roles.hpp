// The operator roles and the rights a request may need, with the names requests and answers spell and the titles
// the console shows; a role grants a fixed set of rights. The service and every client read this one table.
#pragma once
#include <array>
#include <optional>
#include <string_view>

namespace kestrin::admin {

enum class Role { administrator, dispatcher, viewer };

// What a request needs. `anyone`: every logged-in account (whoami, its own password).
enum class Right {
  anyone,
  read,        // the devices list, users of devices, event logs
  operate,     // change users of devices, send commands, clear event logs
  administer,  // register, rename and delete devices; settings and holidays; accounts; the audit record
};

// Every role, most rights first.
inline constexpr std::array<Role, 3> kRoles{Role::administrator, Role::dispatcher, Role::viewer};

// "administrator", "dispatcher", "viewer".
std::string_view role_name(Role role);
std::optional<Role> role_from_name(std::string_view name);
// "Адміністратор", "Диспетчер", "Спостерігач" (UTF-8).
std::string_view role_title(Role role);

bool role_allows(Role role, Right right);

}  // namespace kestrin::admin
