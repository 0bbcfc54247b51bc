// Byte strings and their hexadecimal text form, as the device link and the channel key use them.
#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kestrin {

using Bytes = std::vector<std::uint8_t>;

// Lower-case hexadecimal text, two digits per byte.
std::string to_hex(std::span<const std::uint8_t> bytes);

// Pairs of hexadecimal digits of either case; nullopt for an odd length or any other character.
std::optional<Bytes> from_hex(std::string_view text);

Bytes to_bytes(std::string_view text);

}  // namespace kestrin
