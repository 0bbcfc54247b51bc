// Free slots are found from the user_ids in use, in one statement.
#include "server/users/UserSlots.hpp"

#include <vector>

namespace kestrin {

std::optional<std::int64_t> lowest_free_slot(Database& db, const std::string& imei) {
  std::vector<bool> used(kLastUserSlot + 1, false);
  for (const auto& row : db.fetchall("SELECT user_id FROM device_users WHERE imei = ?1 AND user_id BETWEEN ?2 AND ?3",
                                     {imei, kFirstUserSlot, kLastUserSlot}))
    used[static_cast<std::size_t>(as_int(row[0]))] = true;
  for (std::int64_t slot = kFirstUserSlot; slot <= kLastUserSlot; ++slot)
    if (!used[static_cast<std::size_t>(slot)]) return slot;
  return std::nullopt;
}

}  // namespace kestrin
