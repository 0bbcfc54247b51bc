// The fleet as one gateway sees it: the notifications of the others applied to its own queues, operators and journal;
// its presence and the lease kept on a connection of their own; the duties run while it leads.
#include "server/fleet/FleetMember.hpp"

#include "common/Logging.hpp"
#include "server/device/CommandDelivery.hpp"
#include "server/fleet/DeviceLinks.hpp"
#include "server/link/TRAVIK.hpp"
#include "server/users/UsersTable.hpp"

namespace kestrin::fleet {
namespace {

using json = nlohmann::json;

// The logger is looked up at the first call and then kept, so nothing depends on the order in
// which static objects are set up at program start.
const std::shared_ptr<spdlog::logger>& fleet_log() {
  static const auto log = logging::get("Fleet");
  return log;
}

}  // namespace

// Members are initialised in the order of their declaration, so conninfo_ must stay declared
// before locks_, which connects with it right here. A database that cannot be reached therefore
// throws from the constructor, before start() is called.
FleetMember::FleetMember(asio::any_io_executor loop, std::string conninfo, Database& db, ServiceState& state,
                         FleetBus& bus, HeldDevices held, Options options)
    : loop_(loop),
      conninfo_(std::move(conninfo)),
      db_(db),
      state_(state),
      bus_(bus),
      held_(std::move(held)),
      options_(std::move(options)),
      locks_(conninfo_),
      timer_(loop),
      pulse_timer_(loop) {}

FleetMember::~FleetMember() { stop(); }

bool FleetMember::start() {
  // The presence comes before anything else: end_links below removes every link under this name,
  // which would cut off a living gateway that happened to share it.
  if (!locks_.try_lock(AdvisoryLocks::key_of(kPresenceLocks, bus_.gateway()))) {
    SPDLOG_LOGGER_CRITICAL(fleet_log(), "Another gateway named '{}' is serving this database: give each gateway a "
                                        "name of its own (KESTRIN_GATEWAY, or `gateway` in Service.conf)",
                           bus_.gateway());
    return false;
  }
  // Links still stored under this name are from an earlier run, since this one has not begun to
  // serve its loops yet. Their devices go offline here and, through the bus, on the other
  // gateways.
  went_offline(end_links(db_, bus_.gateway()));
  listener_ = std::make_unique<PgListener>(
      loop_, conninfo_, std::vector<std::string>{kFleetChannel},
      [this](const std::string&, const std::string& payload) { on_notification(payload); }, [this] { resume(); });
  listener_->start();
  asio::co_spawn(loop_, lease_loop(), asio::detached);
  asio::co_spawn(loop_, pulse_loop(), asio::detached);
  SPDLOG_LOGGER_INFO(fleet_log(), "Gateway '{}' joined the fleet", bus_.gateway());
  return true;
}

void FleetMember::stop() {
  // The flag is set before the timers are cancelled, so a loop that wakes afterwards sees it. The
  // destructor's call returns here when stop() ran earlier.
  if (std::exchange(stopped_, true)) return;
  timer_.cancel();
  pulse_timer_.cancel();
  if (listener_) listener_->stop();
  leads_ = false;
  try {
    // Unlocking a key that is not held does nothing, so this also suits a gateway that does not
    // lead or whose start() returned false.
    locks_.unlock(kLease);
    locks_.unlock(AdvisoryLocks::key_of(kPresenceLocks, bus_.gateway()));
  } catch (const DatabaseError& error) {
    SPDLOG_LOGGER_WARN(fleet_log(), "The fleet's locks go with the connection: {}", error.what());
  }
}

// A notification that cannot be read is logged and skipped: the others go on.
void FleetMember::on_notification(const std::string& payload) {
  try {
    const json event = json::parse(payload);
    dispatch(event);
  } catch (const std::exception& error) {
    SPDLOG_LOGGER_ERROR(fleet_log(), "Notification not applied ({}): {}", error.what(), payload);
  }
}

// Commands and hand-overs are handled before the sender is checked, because the sender may itself
// hold the device or lead the fleet. The other kinds are skipped when they come from this gateway.
// A kind not listed here falls through without effect, while a missing key or a wrong type throws
// to on_notification.
void FleetMember::dispatch(const json& event) {
  const std::string kind = event.at("kind").get<std::string>();
  if (kind == "command") return on_command(event);
  if (kind == "handover") {
    if (leads_ && options_.hand_over) options_.hand_over();
    return;
  }
  if (event.at("from").get<std::string>() == bus_.gateway()) return;
  if (kind == "link") return on_link(event);
  if (kind == "unlinked") {
    for (const auto& row : event.at("rows")) state_.journal.device_connected(row.get<std::int64_t>(), false);
  } else if (kind == "cancel") {
    state_.messenger.remove_if(event.at("imei").get<std::string>(), is_command(event.at("id").get<std::int64_t>()));
  } else if (kind == "users") {
    users::changed_elsewhere(event.at("imei").get<std::string>());
  } else if (kind == "message") {
    const DeviceMessage message{event.at("type").get<std::string>(), event.at("text").get<std::string>()};
    const auto result_for = event.contains("for") ? std::optional(event["for"].get<std::string>()) : std::nullopt;
    state_.sessions.receive(message, result_for);
  } else if (kind == "journal") {
    state_.journal.apply(shared_change(event));
  }
}

// Every gateway hears of a stored command, the one that stored it too: the one that holds the device queues it.
void FleetMember::on_command(const json& event) {
  TRAVIK* device = held_.find(event.at("imei").get<std::string>());
  if (device == nullptr) return;
  queue_stored_commands(*device, event.at("id").get<std::int64_t>(), event.at("client").get<std::string>());
}

void FleetMember::on_link(const json& event) {
  state_.journal.device_connected(event.at("row").get<std::int64_t>(), true);
  held_.newer_link(event.at("imei").get<std::string>(), event.at("link").get<std::int64_t>());
}

// Nothing says which notifications were lost, so the state is refreshed wholesale: claim_again for
// links and stored commands, a users change for each held device, and a journal change of kind
// everything.
void FleetMember::resume() {
  SPDLOG_LOGGER_WARN(fleet_log(), "Notifications may have been lost: the held devices' state is read again");
  held_.claim_again();
  for (TRAVIK* device : held_.all()) users::changed_elsewhere(device->IMEI);
  state_.journal.apply({admin::ChangeJournal::Shared::Kind::everything});
}

asio::awaitable<void> FleetMember::lease_loop() {
  for (;;) {
    // The first beat runs before any wait, so a new gateway tries for the lease at once. The
    // interval is counted from the end of a beat, so a slow one delays the next instead of
    // overlapping it.
    tend_lease();
    timer_.expires_after(options_.lease_interval);
    std::error_code error;
    co_await timer_.async_wait(asio::redirect_error(asio::use_awaitable, error));
    // Cancelling the timer arrives as an error code, not an exception. stopped_ is tested as well
    // because a wait that had already completed when stop() cancelled it reports no error.
    if (error || stopped_) co_return;
  }
}

asio::awaitable<void> FleetMember::pulse_loop() {
  for (;;) {
    pulse_timer_.expires_after(options_.pulse_interval);
    std::error_code error;
    co_await pulse_timer_.async_wait(asio::redirect_error(asio::use_awaitable, error));
    if (error || stopped_) co_return;
    read_pulses();
  }
}

// Times are whole seconds, so the last second read is read again; what was read of it already is passed over.
void FleetMember::read_pulses() {
  try {
    // The ascending order matters: the mark moves to each new time as it comes, and rows out of
    // order would move it back. Say the mark is 12:00:05 with device 7 read at 1.20. The next
    // reading returns that row again and skips it, journals device 8 stored in the same second,
    // and at a row of 12:00:06 moves the mark and empties the map. A different voltage for device
    // 7 within 12:00:05 is journalled too.
    for (const DbRow& row : db_.fetchall(
             "SELECT d.row_id, d.voltage, d.update_time FROM devices d JOIN device_links l ON l.imei = d.IMEI "
             "WHERE l.gateway <> ? AND d.update_time >= ? ORDER BY d.update_time",
             {bus_.gateway(), pulses_read_to_})) {
      const std::int64_t device = as_int(row[0]);
      const std::string& voltage = as_text(row[1]);
      const std::string& time = as_text(row[2]);
      if (time != pulses_read_to_) {
        pulses_read_to_ = time;
        last_second_read_.clear();
      } else if (const auto read = last_second_read_.find(device); read != last_second_read_.end() &&
                                                                  read->second == voltage) {
        continue;
      }
      last_second_read_[device] = voltage;
      state_.journal.device_pulsed(device, voltage, time);
    }
  } catch (const std::exception& error) {
    SPDLOG_LOGGER_ERROR(fleet_log(), "The other gateways' LifePulses could not be read: {}", error.what());
  }
}

// One beat of the lease: the presence taken again after a lost connection, the lease tried or kept, the duties run.
void FleetMember::tend_lease() {
  try {
    // A lost session took both locks with it. The presence is taken back before the lease is
    // tried, because a leading gateway ends the links of any gateway whose presence is missing.
    if (!locks_.check()) take_presence();
    // try_lock is also true for a lock already held, so the same call wins the lease and confirms
    // it on later beats.
    const bool leads = locks_.try_lock(kLease);
    if (leads != leads_) {
      leads_ = leads;
      SPDLOG_LOGGER_INFO(fleet_log(), "Gateway '{}' {} the fleet-wide duties", bus_.gateway(),
                         leads ? "takes" : "leaves");
    }
    if (!leads_) return;
    end_dead_links();
    // Running this on every beat also picks up alerts whose handover notification did not arrive.
    if (options_.hand_over) options_.hand_over();
  } catch (const std::exception& error) {
    SPDLOG_LOGGER_ERROR(fleet_log(), "The lease could not be tended: {}", error.what());
  }
}

void FleetMember::take_presence() {
  if (locks_.try_lock(AdvisoryLocks::key_of(kPresenceLocks, bus_.gateway()))) return;
  SPDLOG_LOGGER_ERROR(fleet_log(), "Gateway '{}' could not take its presence again: another gateway of that name "
                                   "holds it", bus_.gateway());
}

void FleetMember::end_dead_links() {
  for (const std::string& gateway : linking_gateways(db_, bus_.gateway())) {
    // PostgreSQL frees a session lock when its session ends, however the process died, so a
    // presence still held means that gateway keeps its links.
    if (lock_held(db_, AdvisoryLocks::key_of(kPresenceLocks, gateway))) continue;
    const auto rows = end_links(db_, gateway);
    SPDLOG_LOGGER_WARN(fleet_log(), "Gateway '{}' is gone: its {} device links ended", gateway, rows.size());
    went_offline(rows);
  }
  // This runs even when no gateway has died, to catch devices marked online without any link row.
  went_offline(end_unlinked(db_));
}

// The local journal is updated directly because dispatch drops this gateway's own unlinked events.
// Three ended links make three journal changes here and one notification for the others.
void FleetMember::went_offline(const std::vector<std::int64_t>& rows) {
  if (rows.empty()) return;
  for (const std::int64_t row : rows) state_.journal.device_connected(row, false);
  bus_.links_ended(rows);
}

}  // namespace kestrin::fleet
