// Frame encoding and the guarded parse of a received document.
#include "common/ipc/Frame.hpp"

#include <algorithm>

#include "common/ipc/Errors.hpp"

namespace kestrin::ipc {

// Turns a JSON mapping into a length-prefixed frame and checks the two parts of a received one.
// For sending, encode_frame throws where encode_frame_within returns nothing. For receiving,
// frame_length must accept the header before the caller makes room for the document, which then
// goes to parse_document.
std::optional<std::string> encode_frame_within(const nlohmann::json& mapping, std::size_t limit) {
  const std::string document = mapping.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  if (document.size() > std::min(limit, kMaxFrameLength)) return std::nullopt;
  const auto n = static_cast<std::uint32_t>(document.size());
  // Most significant byte first, each cast keeping the low eight bits: a 300-byte document gets
  // the header 00 00 01 2C.
  std::string frame{static_cast<char>(n >> 24), static_cast<char>(n >> 16), static_cast<char>(n >> 8),
                    static_cast<char>(n)};
  return frame + document;
}

std::string encode_frame(const nlohmann::json& mapping) {
  std::optional<std::string> frame = encode_frame_within(mapping, kMaxFrameLength);
  if (!frame) throw ProtocolError("message is above the frame limit of " + std::to_string(kMaxFrameLength) + " bytes");
  return std::move(*frame);
}

std::size_t frame_length(const FrameHeader& header) {
  // Each byte is widened before its shift, so a high first byte cannot overflow an int. 00 00 01
  // 2C gives 256 + 44 = 300.
  const std::size_t n = (std::size_t{header[0]} << 24) | (std::size_t{header[1]} << 16) |
                        (std::size_t{header[2]} << 8) | std::size_t{header[3]};
  if (n > kMaxFrameLength) throw ProtocolError("announced message length " + std::to_string(n) + " is above the limit");
  return n;
}

nlohmann::json parse_document(std::string_view text) {
  const auto depth_guard = [](int depth, nlohmann::json::parse_event_t event, nlohmann::json&) {
    const bool opens = event == nlohmann::json::parse_event_t::object_start ||
                       event == nlohmann::json::parse_event_t::array_start;
    // The outermost object opens at depth 0, so 64 levels pass and the 65th, at depth 64, throws.
    // ProtocolError is not a JSON library exception, so it passes the catch below unchanged.
    if (opens && depth >= kMaxNestingDepth) throw ProtocolError("message nested too deeply");
    return true;
  };
  nlohmann::json document;
  try {
    document = nlohmann::json::parse(text, depth_guard);
  } catch (const nlohmann::json::exception& error) {
    throw ProtocolError(std::string("malformed message: ") + error.what());
  }
  if (!document.is_object()) throw ProtocolError("message is not a JSON object");
  return document;
}

}  // namespace kestrin::ipc
