// Role names and titles, and the rights of each role.
#include "common/rights/Roles.hpp"

namespace kestrin::admin {
namespace {

// Ties each role to the name used in text and the title shown to people in one table, which
// lookups by role and by name both scan. Rights are kept apart, in the switch of role_allows, so a
// new role needs a row here and a case there.
struct RoleNames {
  Role role;
  std::string_view name;
  std::string_view title;
};

constexpr RoleNames kNames[] = {
    {Role::administrator, "administrator", "Адміністратор"},
    {Role::dispatcher, "dispatcher", "Диспетчер"},
    {Role::viewer, "viewer", "Спостерігач"},
};

const RoleNames& names_of(Role role) {
  for (const RoleNames& names : kNames) {
    if (names.role == role) return names;
  }
  return kNames[0];
}

}  // namespace

std::string_view role_name(Role role) { return names_of(role).name; }

std::string_view role_title(Role role) { return names_of(role).title; }

std::optional<Role> role_from_name(std::string_view name) {
  for (const RoleNames& names : kNames) {
    // The match is exact and case-sensitive: "Viewer" or an empty name gives nullopt.
    if (names.name == name) return names.role;
  }
  return std::nullopt;
}

bool role_allows(Role role, Right right) {
  switch (role) {
    case Role::administrator:
      return true;
    case Role::dispatcher:
      return right != Right::administer;
    case Role::viewer:
      return right == Right::anyone || right == Right::read;
  }
  // Reached only by a value that is none of the enumerators; it is granted nothing.
  return false;
}

}  // namespace kestrin::admin
