// Notifications that gateways sharing one PostgreSQL database send one another, committed with the writes they
// announce.
#pragma once
#include <cstddef>
#include <string_view>

#include "server/db/Database.hpp"

namespace kestrin::fleet {

// PostgreSQL's limit on a notification's payload, in bytes (less than 8000).
inline constexpr std::size_t kMaxNotifyPayload = 7999;

// The statement that sends `payload` on `channel` from within the caller's transaction: run it in the same Database
// call as the writes it announces (e.g. as one of execute_transaction's statements), so the listeners hear of them
// on commit, and not at all on rollback. Throws std::invalid_argument when the payload is over the limit or the
// channel name is empty.
DbStatement notify_statement(std::string_view channel, std::string_view payload);

}  // namespace kestrin::fleet
