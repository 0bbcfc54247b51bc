// The people index: (phone, IMEI) pairs in one ordered set, so that a phone and a phone's beginning are found by
// one ordered search. A device's pairs are replaced whole by each read of its users table.
#include "server/users/PeopleIndex.hpp"

#include "common/Locations.hpp"
#include "server/db/Schema.hpp"

namespace kestrin {
namespace {

// The pairs from the first phone not below `from` on, while `wanted` holds for their phone; at most `limit`.
template <typename Wanted>
std::vector<PhoneHolder> collect(const std::set<std::pair<std::string, std::string>>& holders, std::string_view from,
                                 std::size_t limit, Wanted wanted) {
  std::vector<PhoneHolder> found;
  for (auto it = holders.lower_bound({std::string(from), std::string()});
       it != holders.end() && found.size() < limit && wanted(it->first); ++it)
    found.push_back({it->first, it->second});
  return found;
}

}  // namespace

void PeopleIndex::rebuild(SQLiteConnClass& db) {
  {
    std::lock_guard lock(mutex_);
    devices_.clear();
    holders_.clear();
    built_ = false;
    cleared_after_ = reads_;
  }
  for (const auto& row : db.fetchall("SELECT IMEI FROM devices ORDER BY row_id"))
    if (const auto* imei = std::get_if<std::string>(&row[0]); imei && is_valid_imei(*imei)) read_device(db, *imei);
  std::lock_guard lock(mutex_);
  built_ = true;
}

void PeopleIndex::ensure_built(SQLiteConnClass& db) {
  {
    std::lock_guard lock(mutex_);
    if (built_) return;
  }
  rebuild(db);
}

void PeopleIndex::refresh(SQLiteConnClass& db, const std::string& imei) {
  const std::uint64_t changes = db.change_counter(users_table(imei)).load();
  {
    std::lock_guard lock(mutex_);
    const auto found = devices_.find(imei);
    if (found != devices_.end() && found->second.read_at == changes) return;
  }
  read_device(db, imei);
}

std::vector<PhoneHolder> PeopleIndex::find(std::string_view phone) const {
  std::lock_guard lock(mutex_);
  return collect(holders_, phone, std::string::npos, [&](const std::string& held) { return held == phone; });
}

std::vector<PhoneHolder> PeopleIndex::find_prefix(std::string_view prefix, std::size_t limit) const {
  std::lock_guard lock(mutex_);
  return collect(holders_, prefix, limit, [&](const std::string& held) { return held.starts_with(prefix); });
}

void PeopleIndex::read_device(SQLiteConnClass& db, const std::string& imei) {
  Device read;
  {
    std::lock_guard lock(mutex_);
    read.read = ++reads_;
  }
  const std::string table = users_table(imei);
  read.read_at = db.change_counter(table).load();
  if (db.fetchone("SELECT 1 FROM devices WHERE IMEI = ?", {imei})) {
    for (const auto& row : db.fetchall("SELECT phone FROM " + table))
      if (const auto* phone = std::get_if<std::string>(&row[0])) read.phones.push_back(*phone);
  }
  store(imei, read);
}

void PeopleIndex::store(const std::string& imei, const Device& read) {
  std::lock_guard lock(mutex_);
  if (read.read <= cleared_after_) return;  // begun before a rebuild, which reads the device again
  auto [it, added] = devices_.try_emplace(imei);
  Device& device = it->second;
  if (!added && read.read < device.read) return;
  for (const auto& phone : device.phones) holders_.erase({phone, imei});
  for (const auto& phone : read.phones) holders_.insert({phone, imei});
  device = read;
}

PeopleIndex& people_index() {
  static PeopleIndex index;
  return index;
}

}  // namespace kestrin
