// Records of a user push: 11 bytes per user, an add/update record (0x01) or a delete record (0x02).
#pragma once
#include <cstddef>
#include <optional>

#include "common/Bytes.hpp"
#include "common/User.hpp"

namespace kestrin {

inline constexpr std::size_t kUserRecordSize = 11;

// A user whose action is DELETE or WAIT goes out as a delete record (a waiting temporary user stays off the device).
bool is_delete_record(const User& user);

// The user's record, or nullopt when its stored values do not give a valid 11-byte record: an index outside
// 0..999, and for an add/update record also a phone that is not ten hexadecimal digits, an attempt count
// outside 0..999 or a whitelist that is not one digit.
std::optional<Bytes> pack_user_record(const User& user);

}  // namespace kestrin
