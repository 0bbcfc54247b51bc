// User push: LifePulse step c, the schedule rules, and the push of up to 23 pending users (step f).
#pragma once
#include <vector>

#include "common/User.hpp"
#include "server/TRAVIK.hpp"

namespace kestrin {

// Step c: every SENT row of the device becomes NEW.
void reset_sent_users(TRAVIK& device);
// The five schedule rules at `now`, then the selection: NEW rows, lowest row_id first, at most 23.
std::vector<User> users_check(TRAVIK& device, Clock::time_point now);
// Step f: the push body that answers this LifePulse (its users are marked SENT), or empty when nothing is due.
Bytes push_users(TRAVIK& device);

}  // namespace kestrin
