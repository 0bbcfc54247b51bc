// PLACEHOLDER until the user push lands.
#include "server/device/UserPush.hpp"
namespace kestrin {
void reset_sent_users(TRAVIK&) {}
std::vector<User> users_check(TRAVIK&, Clock::time_point) { return {}; }
Bytes push_users(TRAVIK&) { return {}; }
}  // namespace kestrin
