// Message frames of the admin channel: 4-byte big-endian length, then a compact UTF-8 JSON object.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace kestrin::ipc {

inline constexpr std::size_t kMaxFrameLength = 64u * 1024u * 1024u;
inline constexpr int kMaxNestingDepth = 64;

using FrameHeader = std::array<std::uint8_t, 4>;

// The header followed by the document. Text that is not valid UTF-8 is replaced, never thrown on.
std::string encode_frame(const nlohmann::json& mapping);

// The frame of a mapping whose document is at most `limit` bytes (not above kMaxFrameLength); nothing when
// it would be longer.
std::optional<std::string> encode_frame_within(const nlohmann::json& mapping, std::size_t limit);

// The document length a header announces; ProtocolError when it is above kMaxFrameLength.
std::size_t frame_length(const FrameHeader& header);

// Parses a document that must be one JSON object nested at most kMaxNestingDepth deep; ProtocolError otherwise.
nlohmann::json parse_document(std::string_view text);

}  // namespace kestrin::ipc
