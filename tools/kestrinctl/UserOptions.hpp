// The user options that `users add|edit` and `people add` share, and the names of user types on this command line.
#pragma once
#include <functional>
#include <string>

#include <nlohmann/json.hpp>

#include "Cli.hpp"
#include "common/User.hpp"

namespace kestrinctl {

// A user type in lower case ("normal", "temporary", "commercial"), or the value itself when it names none.
std::string type_name(const nlohmann::json& value);

// The shared name of a column value (`name` of user_types, actions or status), or the value itself.
std::string name_of(std::optional<std::string_view> (*name)(std::int64_t), const nlohmann::json& value);

// A new user before its options: 30 activations a day, allowed.
kestrin::UserRecord new_user_defaults();

// Applies the options that follow; `identity` allows --user-id and --phone (only a new user has them). An option
// none of these is offered to `other`, which takes it (true) or leaves it to be refused as unknown.
void apply_options(kestrin::UserRecord& user, Args& args, bool identity,
                   const std::function<bool(const std::string&)>& other = {});

}  // namespace kestrinctl
