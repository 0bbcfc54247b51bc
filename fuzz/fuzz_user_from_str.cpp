// Fuzzes the 20-character user text of the device link and the upload file's line form of a User.
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string_view>

#include "common/User.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kestrin;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  try {
    const User user = User::from_str(text);
    if (text.size() != 20 || user.user_id < 0 || user.user_id > 999 || user.phone.size() != 10 ||
        (user.whitelist != 0 && user.whitelist != 1))
      __builtin_trap();
    if (User::from_line(user.to_line()) != user) __builtin_trap();
  } catch (const std::invalid_argument&) {
  }
  try {
    User::from_line(text);
  } catch (const std::exception&) {
  }
  return 0;
}
