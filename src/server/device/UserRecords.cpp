// Packing of user push records: decimal fields and the phone written as one hexadecimal text, two digits a byte.
#include "server/device/UserRecords.hpp"

#include <algorithm>
#include <cctype>

#include <fmt/format.h>

#include "common/Common.hpp"

namespace kestrin {

namespace {

bool in_range(std::int64_t value, std::int64_t high) { return value >= 0 && value <= high; }

bool is_hex_phone(const std::string& phone) {
  return phone.size() == 10 &&
         std::all_of(phone.begin(), phone.end(), [](unsigned char c) { return std::isxdigit(c) != 0; });
}

bool fits_add_record(const User& user) {
  return in_range(user.user_id, 999) && is_hex_phone(user.phone) && in_range(user.daily_attempts, 999) &&
         in_range(user.left_attempts, 999) && in_range(user.whitelist, 9);
}

// The code byte, then the text read as hexadecimal ("0" appended to an odd length), then `zero_bytes` zeros.
Bytes record(Commands code, const std::string& hex_text, std::size_t zero_bytes = 0) {
  Bytes bytes = *from_hex(commands::code(code));
  const Bytes body = *from_hex(hex_text.size() % 2 == 0 ? hex_text : hex_text + "0");
  bytes.insert(bytes.end(), body.begin(), body.end());
  bytes.resize(bytes.size() + zero_bytes, 0x00);
  return bytes;
}

}  // namespace

bool is_delete_record(const User& user) {
  return user.action == static_cast<std::int64_t>(Actions::DELETE) ||
         user.action == static_cast<std::int64_t>(Actions::WAIT);
}

std::optional<Bytes> pack_user_record(const User& user) {
  if (is_delete_record(user)) {
    if (!in_range(user.user_id, 999)) return std::nullopt;
    return record(Commands::delete_, fmt::format("{:03d}", user.user_id), 8);
  }
  if (!fits_add_record(user)) return std::nullopt;
  return record(Commands::insert, fmt::format("{:03d}{}{:03d}{:03d}{}", user.user_id, user.phone,
                                              user.daily_attempts, user.left_attempts, user.whitelist));
}

}  // namespace kestrin
