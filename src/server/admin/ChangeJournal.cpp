// The journal keeps one slot per device row with the sequence numbers of its last changes, in the order of those
// changes, so answering a cursor walks back from the newest slot to the first one older than the cursor; the
// notification is called after the lock is released.
#include "server/admin/ChangeJournal.hpp"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <map>

namespace kestrin::admin {
namespace {

// Tells one start of the service from another, so that a cursor from before a restart is never taken for a new one.
std::string start_id() {
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  return std::to_string(std::chrono::duration_cast<std::chrono::microseconds>(now).count());
}

}  // namespace

bool ChangeJournal::Since::empty() const {
  return !full && rows.empty() && removed.empty() && seen.empty() && !alerts && !alert_settings;
}

ChangeJournal::ChangeJournal() : start_(start_id()) {}

std::uint64_t ChangeJournal::next_change() { return ++sequence_; }

// Every caller gives the slot the newest sequence number, so moving it to the end keeps the order.
ChangeJournal::Slot& ChangeJournal::changing(std::int64_t row_id) {
  const auto [found, made] = devices_.try_emplace(row_id);
  if (made) {
    found->second = order_.emplace(order_.end());
    found->second->row_id = row_id;
  } else {
    order_.splice(order_.end(), order_, found->second);
  }
  return *found->second;
}

void ChangeJournal::changed_now(std::unique_lock<std::mutex>& lock) {
  if (!std::exchange(armed_, false)) return;
  const std::function<void()> notify = notify_;
  lock.unlock();
  if (notify) notify();
}

void ChangeJournal::device_pulsed(std::int64_t row_id, std::string_view voltage, std::string_view update_time) {
  std::unique_lock lock(mutex_);
  Slot& slot = changing(row_id);
  if (slot.changed == 0 || !slot.online || slot.voltage != voltage) {
    slot.changed = next_change();
    slot.online = true;
    slot.voltage.assign(voltage);
  } else {
    slot.seen = next_change();
  }
  slot.update_time.assign(update_time);
  changed_now(lock);
}

void ChangeJournal::device_connected(std::int64_t row_id, bool online) {
  std::unique_lock lock(mutex_);
  Slot& slot = changing(row_id);
  slot.online = online;
  slot.changed = next_change();
  changed_now(lock);
}

void ChangeJournal::device_changed(std::int64_t row_id) { share({Shared::Kind::device, row_id}); }

void ChangeJournal::device_removed(std::int64_t row_id, const std::string& imei) {
  share({Shared::Kind::removed, row_id, imei});
}

void ChangeJournal::everything_changed() { share({Shared::Kind::everything}); }

void ChangeJournal::alerts_changed() { share({Shared::Kind::alerts}); }

void ChangeJournal::alert_settings_changed() { share({Shared::Kind::alert_settings}); }

void ChangeJournal::share_with(std::function<void(const Shared&)> relay) {
  const std::lock_guard lock(mutex_);
  relay_ = std::move(relay);
}

void ChangeJournal::apply(const Shared& change) { record(change); }

void ChangeJournal::share(const Shared& change) {
  record(change);
  std::function<void(const Shared&)> relay;
  {
    const std::lock_guard lock(mutex_);
    relay = relay_;
  }
  if (relay) relay(change);
}

void ChangeJournal::record(const Shared& change) {
  std::unique_lock lock(mutex_);
  switch (change.kind) {
    case Shared::Kind::device:
      changing(change.row_id).changed = next_change();
      break;
    case Shared::Kind::removed:
      if (const auto found = devices_.find(change.row_id); found != devices_.end()) {
        order_.erase(found->second);
        devices_.erase(found);
      }
      removals_.emplace_back(next_change(), change.imei);
      if (removals_.size() > kRemovalsKept) {
        floor_ = removals_.front().first;
        removals_.pop_front();
      }
      break;
    case Shared::Kind::everything:
      floor_ = next_change();
      break;
    case Shared::Kind::alerts:
      alerts_ = next_change();
      break;
    case Shared::Kind::alert_settings:
      alert_settings_ = next_change();
      break;
  }
  changed_now(lock);
}

// "<start>:<sequence>" of this start, not ahead of the journal and not older than what it still remembers.
bool ChangeJournal::answerable(std::string_view cursor, std::uint64_t& after) const {
  const std::size_t colon = cursor.find(':');
  if (colon == std::string_view::npos || cursor.substr(0, colon) != start_) return false;
  const std::string_view number = cursor.substr(colon + 1);
  const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), after);
  return error == std::errc() && end == number.data() + number.size() && after >= floor_ && after <= sequence_;
}

void ChangeJournal::collect(std::uint64_t after, Since& since) const {
  std::map<std::string_view, std::vector<std::int64_t>> seen;
  for (auto slot = order_.rbegin(); slot != order_.rend() && std::max(slot->changed, slot->seen) > after; ++slot) {
    if (slot->changed > after) since.rows.push_back(slot->row_id);
    else seen[slot->update_time].push_back(slot->row_id);
  }
  std::sort(since.rows.begin(), since.rows.end());
  for (auto& [time, rows] : seen) {
    std::sort(rows.begin(), rows.end());
    since.seen.emplace_back(std::string(time), std::move(rows));
  }
  for (auto removal = removals_.rbegin(); removal != removals_.rend() && removal->first > after; ++removal) {
    since.removed.push_back(removal->second);
  }
  since.alerts = alerts_ > after;
  since.alert_settings = alert_settings_ > after;
}

ChangeJournal::Since ChangeJournal::since(std::string_view cursor) {
  Since since;
  const std::lock_guard lock(mutex_);
  since.cursor = start_ + ":" + std::to_string(sequence_);
  std::uint64_t after = 0;
  if (!answerable(cursor, after)) {
    since.full = true;
    return since;
  }
  collect(after, since);
  armed_ = since.empty();
  return since;
}

void ChangeJournal::on_change(std::function<void()> notify) {
  const std::lock_guard lock(mutex_);
  notify_ = std::move(notify);
}

}  // namespace kestrin::admin
