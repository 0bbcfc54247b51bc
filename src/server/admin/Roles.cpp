// Role names as requests and answers spell them, and the rights of each role.
#include "server/admin/Roles.hpp"

#include <array>
#include <utility>

namespace kestrin::admin {
namespace {

// Translates roles to names and back through one table and decides which rights a role grants, so
// a new role needs both a row here and a case in role_allows.
constexpr std::array<std::pair<Role, std::string_view>, 3> kNames{{
    {Role::administrator, "administrator"},
    {Role::dispatcher, "dispatcher"},
    {Role::viewer, "viewer"},
}};

}  // namespace

std::string_view role_name(Role role) {
  for (const auto& [known, name] : kNames) {
    if (known == role) return name;
  }
  return {};
}

std::optional<Role> role_from_name(std::string_view name) {
  for (const auto& [role, known] : kNames) {
    if (known == name) return role;
  }
  // Names must match exactly: "Viewer" gives nullopt.
  return std::nullopt;
}

bool role_allows(Role role, Right right) {
  switch (role) {
    case Role::administrator:
      return true;
    case Role::dispatcher:
      // Grants by exclusion: a right added to the enum later goes to dispatchers too, but not to
      // viewers.
      return right != Right::administer;
    case Role::viewer:
      return right == Right::anyone || right == Right::read;
  }
  return false;
}

}  // namespace kestrin::admin
