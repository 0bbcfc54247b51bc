// Names and passwords are UTF-8: their lengths count characters, not bytes.
#include "common/rights/AccountRules.hpp"

#include <optional>
#include <string>

namespace kestrin::admin {
namespace {

// The length of the UTF-8 sequence a byte leads, or 0 when it leads none.
std::size_t sequence_length(unsigned char lead) {
  if (lead < 0x80) return 1;
  if ((lead >> 5) == 0x6) return 2;
  if ((lead >> 4) == 0xE) return 3;
  return (lead >> 3) == 0x1E ? 4 : 0;
}

// The code points of a UTF-8 text, or nullopt when it is not well-formed.
std::optional<std::u32string> code_points(std::string_view text) {
  std::u32string points;
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    const std::size_t length = sequence_length(lead);
    if (length == 0 || i + length > text.size()) return std::nullopt;
    char32_t point = length == 1 ? lead : lead & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return std::nullopt;
      point = (point << 6) | (next & 0x3F);
    }
    points.push_back(point);
    i += length;
  }
  return points;
}

bool name_character(char32_t c) {
  const bool latin = (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z');
  const bool ukrainian = (c >= U'\u0410' && c <= U'\u044F') || c == U'\u0404' || c == U'\u0454' || c == U'\u0406' ||
                         c == U'\u0456' || c == U'\u0407' || c == U'\u0457' || c == U'\u0490' || c == U'\u0491';
  return latin || ukrainian || (c >= U'0' && c <= U'9') || c == U'.' || c == U'_' || c == U'-';
}

}  // namespace

bool valid_account_name(std::string_view name) {
  const auto points = code_points(name);
  if (!points || points->empty() || points->size() > kMaxAccountNameLength) return false;
  for (const char32_t c : *points) {
    if (!name_character(c)) return false;
  }
  return true;
}

bool long_enough_password(std::string_view password) {
  const auto points = code_points(password);
  return (points ? points->size() : password.size()) >= kMinPasswordLength;
}

}  // namespace kestrin::admin
