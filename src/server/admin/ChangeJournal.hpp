// What changed in the devices table, the open alerts and the alert settings, numbered in order: the threads that
// make a change record it once it is stored, and the admin thread answers `changes` from it under one small lock.
// An answer visits only the devices that changed after its cursor, however large the fleet.
#pragma once
#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace kestrin::admin {

// The most removed devices remembered; a cursor older than the first one forgotten gets the whole state again.
inline constexpr std::size_t kRemovalsKept = 1000;

class ChangeJournal {
 public:
  // What changed after a cursor, or `full` when the cursor cannot be answered with changes (none, unknown, from
  // another start of the service, too old): the client then reads the whole state.
  struct Since {
    std::string cursor;  // the cursor that names this moment
    bool full = false;
    std::vector<std::int64_t> rows;                                          // devices added or changed
    std::vector<std::string> removed;                                        // IMEIs
    std::vector<std::pair<std::string, std::vector<std::int64_t>>> seen;     // by update_time, only it changed
    bool alerts = false;
    bool alert_settings = false;
    bool empty() const;
  };

  // A change that the journals of the other gateways on the database must learn too: a device row added, changed
  // or removed by an operator, many at once, the alerts or their settings. (Links and LifePulses reach them another
  // way.)
  struct Shared {
    enum class Kind { device, removed, everything, alerts, alert_settings };
    Kind kind;
    std::int64_t row_id = 0;
    std::string imei{};
  };

  ChangeJournal();

  // A committed LifePulse: online, with the voltage and the update time. When only the update time is new this is
  // one hash lookup, the slot moved to the end of the order and copies into it (no allocation once it holds a time).
  void device_pulsed(std::int64_t row_id, std::string_view voltage, std::string_view update_time);
  // The device went online or offline.
  void device_connected(std::int64_t row_id, bool online);
  // Any other change of the device's row, or a new row.
  void device_changed(std::int64_t row_id);
  void device_removed(std::int64_t row_id, const std::string& imei);
  // Changes too many to list (a bulk registration): every cursor issued so far then gets the whole state.
  void everything_changed();
  void alerts_changed();
  void alert_settings_changed();

  Since since(std::string_view cursor);

  // Called, on the thread that records it, for the first change after a `since` that found nothing.
  void on_change(std::function<void()> notify);

  // Called with every shared change recorded here, on the recording thread, after the lock is released. Empty: none.
  void share_with(std::function<void(const Shared&)> relay);
  // A shared change another gateway recorded: recorded here and not shared again.
  void apply(const Shared& change);

 private:
  struct Slot {
    std::int64_t row_id = 0;
    std::uint64_t changed = 0;  // the last change beyond the update time
    std::uint64_t seen = 0;     // the last change of the update time alone
    bool online = false;
    std::string voltage;
    std::string update_time;
  };

  std::uint64_t next_change();  // under the lock
  Slot& changing(std::int64_t row_id);  // under the lock: the device's slot, made if new, moved to the end
  void changed_now(std::unique_lock<std::mutex>& lock);
  void record(const Shared& change);
  void share(const Shared& change);
  bool answerable(std::string_view cursor, std::uint64_t& after) const;
  void collect(std::uint64_t after, Since& since) const;

  const std::string start_;
  std::mutex mutex_;
  std::uint64_t sequence_ = 0;
  std::uint64_t floor_ = 0;  // cursors below it are too old
  std::uint64_t alerts_ = 0;
  std::uint64_t alert_settings_ = 0;
  std::list<Slot> order_;  // by the last change of each slot, the latest at the end
  std::unordered_map<std::int64_t, std::list<Slot>::iterator> devices_;
  std::deque<std::pair<std::uint64_t, std::string>> removals_;
  bool armed_ = false;
  std::function<void()> notify_;
  std::function<void(const Shared&)> relay_;
};

}  // namespace kestrin::admin
