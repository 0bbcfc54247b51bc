// Integers read from JSON that comes from outside, without the conversions that overflow or truncate.
#pragma once
#include <cstdint>

#include <nlohmann/json.hpp>

namespace kestrin {

// The value as a 64-bit integer: an integer in range, or a whole number in range (7.0). Anything else (text,
// true, 1e300, 2.5, 2^63) is a value of the wrong kind and throws nlohmann::json::type_error.
std::int64_t json_int64(const nlohmann::json& value);

}  // namespace kestrin
