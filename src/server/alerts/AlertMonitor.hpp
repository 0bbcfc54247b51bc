// AlertMonitor: the alert conditions of every device, kept in memory, and the alerts they raise and clear.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "common/Time.hpp"
#include "server/db/Database.hpp"
#include "server/alerts/AlertSettings.hpp"
#include "server/alerts/AlertStore.hpp"

namespace kestrin::admin {
class ClientSessions;
}

namespace kestrin::alerts {

// An alert is raised once when its condition starts and cleared when it ends; a condition that comes back raises a
// new alert. The device link reports what it learns (online, offline, a voltage, a balance, an error), the timer
// pass raises `offline` alerts, the admin thread acknowledges and changes the thresholds. Each call takes the
// monitor's lock and, within it, the database's; the alerts it raised or cleared are published after the lock is
// released: an INFO line, a status-line message to the operators for a raised one, and the listener (the
// hand-over of the alert to a command). A monitor that is not loaded ignores every report.
class AlertMonitor {
 public:
  using NowFn = std::function<Clock::time_point()>;
  using Listener = std::function<void(const Alert& alert, const std::string& event)>;

  // The operators hear of every alert raised through `operators`.
  explicit AlertMonitor(admin::ClientSessions& operators);

  // Forgets everything, then reads the thresholds and the open alerts; every device that has reported once
  // counts as offline from now until it connects.
  void load(Database& db, NowFn now = Clock::now);
  // Forgets everything and the database: until the next load the monitor watches nothing.
  void close();
  // Called with every alert raised ("raised") or cleared ("cleared"); empty: none.
  void set_listener(Listener listener);

  // A device admitted here: its open alerts are read again first (another gateway on the database may have raised or
  // cleared some while it held the device), then an offline one is cleared.
  void device_online(const std::string& imei);
  void device_offline(const std::string& imei);
  // The supply voltage of a LifePulse, as the device link stores it ("12.5").
  void voltage(const std::string& imei, const std::string& volts);
  // A balance report, in hundredths.
  void balance(const std::string& imei, std::uint64_t hundredths);
  // An error report about the device itself; the alert stays open until it is acknowledged.
  void device_error(const std::string& imei, const std::string& description);
  // Clears the device's open alerts and forgets it.
  void device_deleted(const std::string& imei);
  // The timer pass: raises `offline` for each device offline longer than the threshold. With `whole_fleet` (the
  // gateway that leads several on one database), what the database says comes first: a device that some gateway
  // holds a link of is online, one that none holds is offline from when this pass first sees it so, and the open
  // offline alerts are those stored.
  void check_offline(bool whole_fleet = false);

  // Records the account's acknowledgement of an open alert; false when there is no such open alert or it was
  // acknowledged already.
  bool acknowledge(std::int64_t id, const std::string& who);

  AlertSettings settings() const;
  void set_settings(const AlertSettings& settings);

 private:
  struct DeviceState {
    std::optional<Clock::time_point> offline_since;
    std::int64_t low_pulses = 0;  // LifePulses in a row below the threshold
    std::int64_t good_pulses = 0;  // LifePulses in a row at or above it while low_voltage is open
    std::map<std::string, std::int64_t, std::less<>> open;  // kind -> id of its open alert
  };
  using Changes = std::vector<std::pair<Alert, std::string>>;

  template <typename Step>
  void apply(Step&& step);
  void raise(const std::string& imei, DeviceState& state, const std::string& kind, const std::string& text,
             Changes& changes);
  void clear(DeviceState& state, const std::string& kind, Changes& changes);
  std::string now_text() const;
  void read_open_alerts(const std::string& imei, DeviceState& state);
  void read_fleet();

  admin::ClientSessions& operators_;
  mutable std::mutex mutex_;
  Database* db_ = nullptr;
  NowFn now_ = Clock::now;
  Listener listener_;
  AlertSettings settings_;
  std::unordered_map<std::string, DeviceState> devices_;  // by IMEI
};

}  // namespace kestrin::alerts
