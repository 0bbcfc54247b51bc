// The right every admin request path needs and whether the request changes something (and so is recorded): the
// one table the service's router checks and the clients read to offer only what the account may do.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "common/rights/Roles.hpp"

namespace kestrin::admin {

// Whether a request changes something. `changes_with_data`: reads when it carries no values.
enum class Effect { reads, changes, changes_with_data };

struct PathRule {
  std::string_view pattern;  // pieces of the path, "*" standing for any one piece (an IMEI, an account name)
  Right right;
  Effect effect;
  Right change_right = Right::administer;  // `changes_with_data`: what a request with values needs
};

// The pieces of a request path: the URL path part (query and fragment cut off), split on "/", without the one
// empty piece a leading "/" gives. An empty path gives no piece.
std::vector<std::string> path_pieces(std::string_view path);

// The first row of the table that matches the pieces (compared without case); a path no row matches needs
// `administer` and reads.
const PathRule& rule_for(const std::vector<std::string>& pieces);

// `with_data`: the request carries values besides its path and client id.
Right needed_right(const PathRule& rule, bool with_data);
bool records(const PathRule& rule, bool with_data);

// Whether an account of `role` may send a request to `path`.
bool may_send(Role role, std::string_view path, bool with_data);

}  // namespace kestrin::admin
