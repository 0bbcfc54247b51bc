// The operator roles and the rights a request may need; a role grants a fixed set of rights.
#pragma once
#include <optional>
#include <string_view>

namespace kestrin::admin {

enum class Role { administrator, dispatcher, viewer };

// What a request needs. `anyone`: every logged-in account (whoami, its own password).
enum class Right {
  anyone,
  read,        // the devices list, users of devices, event logs
  operate,     // change users of devices, send commands, clear event logs
  administer,  // register, rename and delete devices; settings; accounts; the audit record
};

std::string_view role_name(Role role);
std::optional<Role> role_from_name(std::string_view name);

bool role_allows(Role role, Right right);

}  // namespace kestrin::admin
