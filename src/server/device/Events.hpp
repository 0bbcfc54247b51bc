// Device events (mode 01): decoding, descriptions, effects on the users table and the in-flight command.
#pragma once
#include <string>
#include <string_view>

#include "server/link/TRAVIK.hpp"

namespace kestrin {

struct Event {
  std::string event_code;      // two lower-case hex characters
  std::string phone_number;    // ten characters as received
  std::string event_datetime;  // "%Y-%m-%d %H:%M:%S", 2000-01-01 00:00:00 when not a real date

  // From exactly 24 characters; throws std::invalid_argument "The event should have exactly 24 character".
  static Event decode(std::string_view text);
  std::string get_description() const;
};

// Mode 01: a batch of events. Returns Length_Error when the length is not a multiple of 24, else No_Error.
ServerError handle_events(TRAVIK& device, std::string_view message);
// One event: its effect, then its row in the device's event log.
void event_handler(TRAVIK& device, const Event& event);

}  // namespace kestrin
