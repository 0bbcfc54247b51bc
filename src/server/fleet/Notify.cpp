// The statement that sends a notification, with the channel and payload as parameters.
#include "server/fleet/Notify.hpp"

#include <stdexcept>
#include <string>

namespace kestrin::fleet {

DbStatement notify_statement(std::string_view channel, std::string_view payload) {
  if (channel.empty()) throw std::invalid_argument("a notification needs a channel name");
  if (payload.size() > kMaxNotifyPayload)
    throw std::invalid_argument("a notification's payload is " + std::to_string(payload.size()) +
                                " bytes, more than the " + std::to_string(kMaxNotifyPayload) + " PostgreSQL takes");
  return {"SELECT pg_notify(?, ?)", {std::string(channel), std::string(payload)}};
}

}  // namespace kestrin::fleet
