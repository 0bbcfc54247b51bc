// Users records as the tests store and send them: one builder for every suite.
#pragma once
#include <cstdint>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "common/Common.hpp"
#include "common/User.hpp"

namespace kestrin::testing {

// An ordinary user in slot ID with PHONE and the given states; ATTEMPTS both as the daily count and as what is
// left of it.
inline UserRecord test_user(std::int64_t id, std::string phone, Actions action, Status status,
                            std::int64_t attempts = 5, std::int64_t whitelist = 1) {
  UserRecord u;
  u.user_id = id;
  u.phone = std::move(phone);
  u.daily_attempts = attempts;
  u.left_attempts = attempts;
  u.whitelist = whitelist;
  u.action = static_cast<std::int64_t>(action);
  u.status = static_cast<std::int64_t>(status);
  return u;
}

// The same user as an admin request carries it, with a note that needs quoting in CSV.
inline nlohmann::json user_request(std::int64_t id, const std::string& phone, std::int64_t action = 1,
                                   std::int64_t status = 1) {
  UserRecord record = test_user(id, phone, static_cast<Actions>(action), static_cast<Status>(status), 30);
  record.note_1 = "note, with \"quotes\"";
  return nlohmann::json(record.to_json());
}

}  // namespace kestrin::testing
