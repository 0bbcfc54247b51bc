// Integers read from JSON that comes from outside, without the conversions that overflow or truncate.
#include "common/JsonInteger.hpp"

#include <cmath>
#include <limits>

namespace kestrin {

namespace {

// 2^63, the first whole number past the int64 range; exactly representable as a double.
constexpr double kPastInt64 = 9223372036854775808.0;

[[noreturn]] void wrong_kind(const nlohmann::json& value) {
  throw nlohmann::json::type_error::create(302, "a 64-bit integer was expected, not " + value.dump(), &value);
}

}  // namespace

std::int64_t json_int64(const nlohmann::json& value) {
  switch (value.type()) {
    case nlohmann::json::value_t::number_integer:
      return value.get<std::int64_t>();
    case nlohmann::json::value_t::number_unsigned:
      if (value.get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
        wrong_kind(value);
      return value.get<std::int64_t>();
    case nlohmann::json::value_t::number_float: {
      const double number = value.get<double>();
      if (std::trunc(number) != number || number < -kPastInt64 || number >= kPastInt64) wrong_kind(value);
      return static_cast<std::int64_t>(number);
    }
    default:
      wrong_kind(value);
  }
}

}  // namespace kestrin
