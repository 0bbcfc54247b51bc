// FleetMember: a gateway's part in a fleet of gateways on one PostgreSQL database, on the device loop's thread: its
// presence (a session lock named after it, held while it lives), what the others tell it, and the fleet-wide duties
// (the offline pass, the alert hand-over, ending the links of gateways that died), which one gateway at a time runs
// under a lease.
#pragma once
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include <asio.hpp>
#include <nlohmann/json.hpp>

#include "server/db/Database.hpp"
#include "server/fleet/AdvisoryLocks.hpp"
#include "server/fleet/FleetBus.hpp"
#include "server/fleet/PgListener.hpp"
#include "server/host/ServiceState.hpp"

namespace kestrin {
class TRAVIK;
}

namespace kestrin::fleet {

// Lock spaces of the fleet's advisory locks: a gateway's presence (its id the hash of its name), and the lease.
inline constexpr std::int32_t kPresenceLocks = 0x4b475750;
inline constexpr LockKey kLease{0x4b474c53, 1};

class FleetMember {
 public:
  // What the member needs of the device links this gateway holds (the service's own map), on the loop's thread.
  struct HeldDevices {
    // The admitted device whose newest link this gateway holds, or null.
    std::function<TRAVIK*(const std::string& imei)> find;
    // Another gateway made link `number` of the device: this gateway's connection ends when its link is older.
    std::function<void(const std::string& imei, std::int64_t number)> newer_link;
    // Every device held here.
    std::function<std::vector<TRAVIK*>()> all;
    // Records again the link of every device held here and queues the commands stored for it meanwhile (a gateway
    // that led meanwhile may have ended the links, taking this one for gone); a connection whose link a newer one
    // replaced meanwhile ends.
    std::function<void()> claim_again;
  };
  struct Options {
    // How often the lease is tried (or, held, checked) and the links of gateways that died are ended.
    std::chrono::milliseconds lease_interval{std::chrono::seconds(10)};
    // How often the LifePulses that other gateways stored are read into this one's journal, for its consoles.
    std::chrono::milliseconds pulse_interval{std::chrono::seconds(1)};
    // Called on the loop while this gateway leads: at each beat of the lease, and when a gateway tells of alerts
    // waiting for their hand-over.
    std::function<void()> hand_over;
  };

  FleetMember(asio::any_io_executor loop, std::string conninfo, Database& db, ServiceState& state, FleetBus& bus,
              HeldDevices held, Options options);
  ~FleetMember();
  FleetMember(const FleetMember&) = delete;
  FleetMember& operator=(const FleetMember&) = delete;

  // Takes the gateway's presence, ends the links it left behind (a crash), listens to the others and starts the
  // lease's timer. False, logged, when another gateway of the same name is serving the database. Throws DatabaseError
  // when the database cannot be reached.
  bool start();
  // Gives everything back: no handler runs after it returns. Idempotent.
  void stop();

  // Whether this gateway runs the fleet-wide duties now.
  bool leads() const { return leads_; }

 private:
  void on_notification(const std::string& payload);
  void dispatch(const nlohmann::json& event);
  void on_command(const nlohmann::json& event);
  void on_link(const nlohmann::json& event);
  // Notifications were lost while the listener was away: what they would have said is read again.
  void resume();
  asio::awaitable<void> lease_loop();
  asio::awaitable<void> pulse_loop();
  // The LifePulses stored since the last reading by the gateways that hold the devices, into the journal.
  void read_pulses();
  void tend_lease();
  void take_presence();
  // The links of gateways whose presence is gone end, and the devices marked online that no link holds go offline.
  void end_dead_links();
  void went_offline(const std::vector<std::int64_t>& rows);

  asio::any_io_executor loop_;
  std::string conninfo_;
  Database& db_;
  ServiceState& state_;
  FleetBus& bus_;
  HeldDevices held_;
  Options options_;
  AdvisoryLocks locks_;
  std::unique_ptr<PgListener> listener_;
  asio::steady_timer timer_;
  asio::steady_timer pulse_timer_;
  std::string pulses_read_to_;  // the latest update time read so far
  std::unordered_map<std::int64_t, std::string> last_second_read_;  // the voltages read at that time, by device
  bool leads_ = false;
  bool stopped_ = false;
};

}  // namespace kestrin::fleet
