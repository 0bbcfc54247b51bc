// Device error reports (mode 05): repairs of the users table, settling of the in-flight command, log rows.
#pragma once
#include <optional>
#include <string_view>

#include "server/link/TRAVIK.hpp"

namespace kestrin {

enum class DeviceErrors : std::uint8_t {
  ERR_INVALID_RESPONSE = 0x01,
  ERR_EMPTY_RESPONSE = 0x02,
  ERR_DELETE_EMPTY_ENTRY = 0x03,
  ERR_INVALID_INDEX = 0x04,
  ERR_INVALID_COMMAND_SEQUENCE = 0x05,
  ERR_INVALID_COMMAND = 0x06,
  ERR_BALANCE_UNAVAILABLE = 0x07,
  ERR_BALANCE_LANGUAGE = 0x08,
  EVENT_ERR_FTP = 0x16,
};

// Always No_Error: every error report gets the common reply 0x00.
ServerError error_handler(TRAVIK& device, std::string_view message);

}  // namespace kestrin
