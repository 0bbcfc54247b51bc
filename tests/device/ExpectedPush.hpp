// The push a device expects for stored rows, written out independently of the service's record packer.
#pragma once
#include <string>
#include <vector>

#include <fmt/format.h>

#include "common/Bytes.hpp"
#include "common/User.hpp"

namespace kestrin::testing {

inline Bytes expected_record(const UserRecord& u) {
  if (u.action == static_cast<std::int64_t>(Actions::DELETE) || u.action == static_cast<std::int64_t>(Actions::WAIT))
    return *from_hex(fmt::format("02{:03d}0{}", u.user_id, std::string(16, '0')));
  return *from_hex(fmt::format("01{:03d}{}{:03d}{:03d}{}", u.user_id, u.phone, u.daily_attempts, u.left_attempts,
                               u.whitelist));
}

inline Bytes expected_push(const std::vector<UserRecord>& rows) {
  Bytes body;
  for (const auto& row : rows) {
    const Bytes record = expected_record(row);
    body.insert(body.end(), record.begin(), record.end());
  }
  return body;
}

}  // namespace kestrin::testing
