// Frames of the device link as a device builds them: length byte, BCD IMEI with a filler digit, mode, payload.
#pragma once
#include <cstdint>
#include <string>

#include "common/Bytes.hpp"

namespace kestrin {

// One frame from a device. The IMEI must be 15 decimal digits; throws std::invalid_argument when the
// frame would be longer than 255 bytes after its length byte.
Bytes device_frame(const std::string& imei, std::uint8_t mode, const Bytes& payload = {});

// The same with the payload given as hexadecimal text (throws std::invalid_argument for bad hex).
Bytes device_frame_hex(const std::string& imei, std::uint8_t mode, const std::string& payload_hex);

}  // namespace kestrin
