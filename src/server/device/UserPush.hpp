// User push: SENT rows back to NEW at each LifePulse, the schedule rules, and the push of up to 23 pending users.
#pragma once
#include <cstdint>
#include <vector>

#include "common/User.hpp"
#include "server/link/TRAVIK.hpp"

namespace kestrin {

inline constexpr std::size_t kMaxPushUsers = 23;

// A NEW row chosen for a push: the values it held when it was read, and its record.
struct PendingUser {
  std::int64_t row_id = 0;
  User user;
  Bytes record;
};

// Unconfirmed pushes are sent again at a LifePulse: every SENT row of the device becomes NEW. Skipped while no
// row can be SENT: none was when the table's change count stood at `changes` (read before this step), and nothing
// has changed the table since.
void reset_sent_users(TRAVIK& device, std::uint64_t changes);
// The user push of a LifePulse whose users table change count was `changes` before its first statement on the
// table. The rules run while the table holds scheduled users; the selection is skipped when it found nothing at
// that same count and the rules changed nothing, since then no row can have become NEW.
Bytes push_pending_users(TRAVIK& device, std::uint64_t changes);

// The selection alone: NEW rows that give a valid record, lowest row_id first, at most 23. Rows that cannot be
// packed are skipped (they stay NEW) and named in one WARNING line.
std::vector<PendingUser> select_pending_users(TRAVIK& device);
// Packs the selected users into one push and marks SENT the packed rows that still hold the packed values; empty
// when none were selected.
Bytes push_selected(TRAVIK& device, const std::vector<PendingUser>& selected);

}  // namespace kestrin
