// Builds device-link frames: the IMEI's 15 digits and a filler digit packed two per byte.
#include "common/DeviceFrame.hpp"

#include <stdexcept>

#include "common/Locations.hpp"

namespace kestrin {

// Builds one frame as a device sends it: length byte, eight IMEI bytes, mode, payload. The length
// byte does not count itself, so the 255 limit leaves room for 246 payload bytes. device_frame_hex
// decodes its text first and then takes the same path.
Bytes device_frame(const std::string& imei, std::uint8_t mode, const Bytes& payload) {
  if (!is_valid_imei(imei)) throw std::invalid_argument("IMEI must be 15 decimal digits: " + imei);
  const std::size_t length = 8 + 1 + payload.size();
  if (length > 255) throw std::invalid_argument("device frame longer than 255 bytes");
  Bytes frame;
  frame.reserve(length + 1);
  frame.push_back(static_cast<std::uint8_t>(length));
  // The filler makes 16 digits, so the loop can read pairs: 350000000000001 becomes 35, six bytes
  // 00, then 10.
  const std::string digits = imei + "0";
  for (std::size_t i = 0; i < digits.size(); i += 2)
    frame.push_back(static_cast<std::uint8_t>(((digits[i] - '0') << 4) | (digits[i + 1] - '0')));
  frame.push_back(mode);
  frame.insert(frame.end(), payload.begin(), payload.end());
  return frame;
}

Bytes device_frame_hex(const std::string& imei, std::uint8_t mode, const std::string& payload_hex) {
  const auto payload = from_hex(payload_hex);
  if (!payload) throw std::invalid_argument("payload is not hexadecimal text: " + payload_hex);
  return device_frame(imei, mode, *payload);
}

}  // namespace kestrin
