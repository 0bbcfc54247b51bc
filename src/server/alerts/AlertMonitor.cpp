// The alert conditions: each device's state in memory, the stored alerts changed under the monitor's lock.
#include "server/alerts/AlertMonitor.hpp"

#include <charconv>
#include <cmath>

#include <spdlog/fmt/fmt.h>

#include "common/Logging.hpp"
#include "server/admin/ClientSessions.hpp"

namespace kestrin::alerts {
namespace {

// Turns device reports and timer passes into stored alerts and announces what was raised or
// cleared. A report becomes a step that apply() runs under the mutex; the step edits the
// DeviceState and calls raise() or clear(), which write the store, keep state.open matching it and
// add to Changes. apply() then publishes those changes unlocked. load() has to come first, since
// without a database apply() drops the step, and close() drops the listener too, so it must be set
// again afterwards.
const std::shared_ptr<spdlog::logger>& alerts_log() {
  static const auto logger = logging::get("Alerts");
  return logger;
}

// The whole text has to be a number: "12.5" gives 12.5, while "12.5V" or an empty text gives
// nullopt.
std::optional<double> number_of(const std::string& text) {
  double value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// 1905 becomes "19.05"; without the zero padding it would read "19.5".
std::string amount_text(std::uint64_t hundredths) { return fmt::format("{}.{:02}", hundredths / 100, hundredths % 100); }

}  // namespace

AlertMonitor::AlertMonitor(admin::ClientSessions& operators) : operators_(operators) {}

// Runs one change of the state under the lock, then publishes what it raised or cleared.
template <typename Step>
void AlertMonitor::apply(Step&& step) {
  Changes changes;
  Listener listener;
  {
    const std::lock_guard lock(mutex_);
    if (db_ == nullptr) return;
    step(changes);
    // Copied under the lock, so the calls below do not touch listener_ while set_listener() or
    // close() replaces it.
    if (!changes.empty()) listener = listener_;
  }
  // The mutex is not recursive: publishing under it would deadlock as soon as a listener called
  // back into the monitor.
  for (const auto& [alert, event] : changes) {
    SPDLOG_LOGGER_INFO(alerts_log(), "Alert {} {}: {} {} ({}): {}", alert.id, event, alert.imei, alert.kind,
                       alert.name, alert.text);
    if (event == "raised") {
      operators_.deliver({"status_msg", fmt::format("{} ({}): {}", alert.name, alert.imei, alert.text)});
    }
    if (listener) listener(alert, event);
  }
}

void AlertMonitor::load(Database& db, NowFn now) {
  const std::lock_guard lock(mutex_);
  db_ = &db;
  now_ = std::move(now);
  settings_ = load_settings(db);
  devices_.clear();
  const auto since = now_();
  // Nobody is known to be connected yet, so each device gets the full offline limit from this
  // moment to connect before an alert is raised.
  for (const DbRow& row : db.fetchall("SELECT IMEI FROM devices WHERE update_time IS NOT NULL")) {
    devices_[as_text(row[0])].offline_since = since;
  }
  // Taking over the stored ids keeps a restart from raising the same alerts again and lets clear()
  // find them.
  for (const Alert& alert : open_alerts(db)) devices_[alert.imei].open[alert.kind] = alert.id;
}

void AlertMonitor::close() {
  const std::lock_guard lock(mutex_);
  db_ = nullptr;
  devices_.clear();
  listener_ = nullptr;
}

void AlertMonitor::set_listener(Listener listener) {
  const std::lock_guard lock(mutex_);
  listener_ = std::move(listener);
}

void AlertMonitor::device_online(const std::string& imei) {
  apply([&](Changes& changes) {
    DeviceState& state = devices_[imei];
    // Has to come before clear(), which acts only on kinds present in state.open.
    read_open_alerts(imei, state);
    state.offline_since.reset();
    clear(state, "offline", changes);
  });
}

// Only a device the monitor watches: the connection of a device deleted meanwhile ends without bringing it back.
void AlertMonitor::device_offline(const std::string& imei) {
  apply([&](Changes&) {
    if (const auto found = devices_.find(imei); found != devices_.end()) found->second.offline_since = now_();
  });
}

// Both directions need voltage_pulses readings in a row. With 3 pulses and a threshold of 11.0,
// the readings 10.9, 10.8, 10.7 raise at the third; 11.0, 11.2, 10.9 then clear nothing, as the
// low reading sets good_pulses back to 0. Text that is not a number changes neither count.
void AlertMonitor::voltage(const std::string& imei, const std::string& volts) {
  const auto value = number_of(volts);
  if (!value) return;
  apply([&](Changes& changes) {
    DeviceState& state = devices_[imei];
    if (*value < settings_.min_voltage) {
      state.good_pulses = 0;
      // The comparison is >= because the count goes on rising: if raise() stored nothing, the next
      // low reading tries again.
      if (++state.low_pulses >= settings_.voltage_pulses && !state.open.contains("low_voltage")) {
        raise(imei, state, "low_voltage",
              fmt::format("Напруга живлення {} В нижче порогу {:.2f} В", volts, settings_.min_voltage), changes);
      }
      return;
    }
    state.low_pulses = 0;
    if (!state.open.contains("low_voltage")) return;
    if (++state.good_pulses >= settings_.voltage_pulses) {
      state.good_pulses = 0;
      clear(state, "low_voltage", changes);
    }
  });
}

void AlertMonitor::balance(const std::string& imei, std::uint64_t hundredths) {
  apply([&](Changes& changes) {
    DeviceState& state = devices_[imei];
    // Rounded, not truncated: 0.29 * 100 is slightly below 29 in a double and would be cut to 28.
    // With a threshold of 20.00, a balance of 1999 raises and 2000 clears.
    const auto threshold = static_cast<std::uint64_t>(std::llround(settings_.min_balance * 100));
    if (hundredths >= threshold) return clear(state, "low_balance", changes);
    if (state.open.contains("low_balance")) return;
    raise(imei, state, "low_balance",
          fmt::format("Баланс {} грн. нижче порогу {} грн.", amount_text(hundredths), amount_text(threshold)),
          changes);
  });
}

void AlertMonitor::device_error(const std::string& imei, const std::string& description) {
  apply([&](Changes& changes) {
    DeviceState& state = devices_[imei];
    // While one is open, further errors are dropped and the alert keeps the text of the first.
    if (!state.open.contains("device_error")) raise(imei, state, "device_error", description, changes);
  });
}

void AlertMonitor::device_deleted(const std::string& imei) {
  apply([&](Changes& changes) {
    const auto found = devices_.find(imei);
    if (found == devices_.end()) return;
    while (!found->second.open.empty()) clear(found->second, found->second.open.begin()->first, changes);
    devices_.erase(found);
  });
}

// The limit itself counts as over: with 10 minutes, a device offline since 12:00 raises nothing at
// 12:09 and is raised by a pass at 12:10. Raising changes only the state of the device, not
// devices_, so the loop's iterators stay valid.
void AlertMonitor::check_offline(bool whole_fleet) {
  apply([&](Changes& changes) {
    if (whole_fleet) read_fleet();
    const auto limit = std::chrono::minutes(settings_.offline_minutes);
    const auto now = now_();
    for (auto& [imei, state] : devices_) {
      if (!state.offline_since || now - *state.offline_since < limit || state.open.contains("offline")) continue;
      raise(imei, state, "offline", fmt::format("Пристрій не на зв'язку понад {} хв.", settings_.offline_minutes),
            changes);
    }
  });
}

bool AlertMonitor::acknowledge(std::int64_t id, const std::string& who) {
  bool done = false;
  apply([&](Changes& changes) {
    done = acknowledge_alert(*db_, id, who, now_text());
    if (!done) return;
    const auto alert = find_alert(*db_, id);
    // No report ends a device_error, so its acknowledgement also clears it; alerts of other kinds
    // stay open until their condition ends.
    if (alert && alert->kind == "device_error") {
      if (const auto device = devices_.find(alert->imei); device != devices_.end()) {
        clear(device->second, "device_error", changes);
      }
    }
  });
  return done;
}

AlertSettings AlertMonitor::settings() const {
  const std::lock_guard lock(mutex_);
  return settings_;
}

void AlertMonitor::set_settings(const AlertSettings& settings) {
  const std::lock_guard lock(mutex_);
  if (db_ == nullptr) return;
  // Stored first, so a store that throws leaves the thresholds in memory as they were. Open alerts
  // are not judged again here; the next report or pass uses the new values.
  store_settings(*db_, settings);
  settings_ = settings;
}

// A device that is no longer registered raises nothing; one whose alert of that kind another gateway raised meanwhile
// takes that one as its own.
void AlertMonitor::raise(const std::string& imei, DeviceState& state, const std::string& kind,
                         const std::string& text, Changes& changes) {
  const auto device = db_->fetchone("SELECT COALESCE(name, '') FROM devices WHERE IMEI = ?", {imei});
  if (!device) return;
  Alert alert{0, imei, as_text(device->front()), kind, text, now_text()};
  if (const auto id = insert_alert(*db_, alert)) {
    alert.id = *id;
    state.open[kind] = alert.id;
    changes.emplace_back(std::move(alert), "raised");
  } else {
    // insert_alert() returned nothing because an open alert of this kind exists; its id is read
    // into state.open so that this monitor can clear it later, and nothing is published.
    read_open_alerts(imei, state);
  }
}

void AlertMonitor::clear(DeviceState& state, const std::string& kind, Changes& changes) {
  const auto open = state.open.find(kind);
  if (open == state.open.end()) return;
  const std::int64_t id = open->second;
  // device_deleted() passes the key of this very entry as `kind`, so `kind` must not be used after
  // the erase.
  state.open.erase(open);
  clear_alert(*db_, id, now_text());
  // Read back after the update, so the published alert carries its clearing time and any
  // acknowledgement.
  if (auto alert = find_alert(*db_, id)) changes.emplace_back(std::move(*alert), "cleared");
}

void AlertMonitor::read_open_alerts(const std::string& imei, DeviceState& state) {
  state.open.clear();
  for (const Alert& alert : open_alerts(*db_, imei)) state.open[alert.kind] = alert.id;
}

void AlertMonitor::read_fleet() {
  const auto now = now_();
  for (const DbRow& row : db_->fetchall(
           "SELECT d.IMEI, CASE WHEN EXISTS (SELECT 1 FROM device_links l WHERE l.imei = d.IMEI) THEN 1 ELSE 0 END "
           "FROM devices d "
           "WHERE d.update_time IS NOT NULL")) {
    DeviceState& state = devices_[as_text(row[0])];
    // A moment already set is kept: setting it anew at each pass would restart the wait, and the
    // limit would not be reached.
    if (as_int(row[1]) != 0) {
      state.offline_since.reset();
    } else if (!state.offline_since) {
      state.offline_since = now;
    }
    // Dropped here and put back below only for alerts still open in the store, so one that another
    // gateway cleared does not block a new one.
    state.open.erase("offline");
  }
  for (const Alert& alert : open_alerts(*db_)) {
    if (alert.kind == "offline") devices_[alert.imei].open["offline"] = alert.id;
  }
}

std::string AlertMonitor::now_text() const { return local_datetime_text(now_()); }

}  // namespace kestrin::alerts
