// Server: the service process: database, device listener, one connection task per device, admin channel, stop.
#pragma once
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include <asio.hpp>

#include "common/Logging.hpp"
#include "common/ServerConfig.hpp"
#include "server/link/Admission.hpp"
#include "server/link/Connection.hpp"
#include "server/db/Database.hpp"
#include "server/db/DatabaseSetting.hpp"
#include "server/db/StatusBatch.hpp"
#include "server/link/TRAVIK.hpp"
#include "server/alerts/HandOver.hpp"
#include "server/host/ServiceState.hpp"
#include "server/fleet/DeviceLinks.hpp"
#include "server/fleet/FleetBus.hpp"
#include "server/fleet/FleetMember.hpp"

namespace kestrin {

struct ServerOptions {
  std::string host = "0.0.0.0";
  std::string port = "12345";  // text, as in the configuration mapping; "0" picks a free port
  unsigned short admin_port = kestrin::admin_port();
  bool start_admin_channel = true;
  bool handle_signals = true;   // SIGTERM and SIGINT stop the service
  bool console_mode = false;    // SIGINT is then a keyboard interrupt
  // Empty: the setting read at start (KESTRIN_DATABASE, else `database` in Service.conf, else DATABASE_PATH).
  std::optional<DatabaseSetting> database;
  // How long a new connection may stay silent before its first frame (a device sends it at once).
  std::chrono::milliseconds first_frame_limit{20000};
  // How long an admitted device may stay silent between frames.
  std::chrono::milliseconds receive_limit{180000};
  std::chrono::milliseconds processing_limit{180000};
  std::chrono::milliseconds replace_pause{100};
  Admission::Limits admission;
  TRAVIK::NowFn now = Clock::now;
  // How often the offline alerts are checked.
  std::chrono::milliseconds offline_pass_interval = std::chrono::minutes(1);
  // The gateway's name among those on a PostgreSQL database; empty: the setting read at start (KESTRIN_GATEWAY, else
  // `gateway` in Service.conf, else "<host name>:<device port>").
  std::string gateway;
  // How often a gateway on a PostgreSQL database tries or checks the lease of the fleet-wide duties.
  std::chrono::milliseconds lease_interval = std::chrono::seconds(10);
  // How often such a gateway reads the LifePulses the others stored, for the changes its consoles follow.
  std::chrono::milliseconds pulse_interval = std::chrono::seconds(1);
  // Called on the loop thread with the bound device port once the listener is up.
  std::function<void(unsigned short)> on_serving;
};

// Service mode: the fixed endpoint 0.0.0.0:12345 and the admin channel on admin_port().
ServerOptions service_options();
// Console mode: the endpoint from Service.conf (read, created or repaired here; throws when it cannot be).
ServerOptions console_options();

class Server {
 public:
  // The parts of the service share `state`, which the caller owns (the process, or a test's harness) and which
  // outlives main().
  Server(ServerOptions options, ServiceState& state);
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Opens the database, serves until stopped, shuts down. Exit status: 0 after a stop, 1 when the database cannot
  // be opened (or, on PostgreSQL, when another gateway of the same name serves it), 255 when the listener cannot
  // start.
  int main();
  // Thread-safe; the stop is carried out on the loop thread. Idempotent.
  void stop();

  // The shared database connection; null before main() opened it.
  Database* database() const { return db_.get(); }

 private:
  using tcp = asio::ip::tcp;

  // A device connection admitted here, as the map of held devices keeps it.
  struct Held {
    std::weak_ptr<Connection> connection;
    std::weak_ptr<TRAVIK> device;
    fleet::Link link;
  };

  // Opens the database the options or the setting name; false, logged, when it cannot be opened.
  bool open_database();
  // With one gateway on the database, every device is offline at start. With several (PostgreSQL), this one joins
  // the fleet: false, logged, when it cannot.
  bool take_up_links();
  bool join_fleet();
  void leave_fleet();
  fleet::FleetMember::HeldDevices held_devices();
  TRAVIK* held_device(const std::string& imei);
  void cancel_all_tasks();
  void stop_admin_channel();
  bool start_listener();
  void watch_signals();
  asio::awaitable<void> sync_loop();
  asio::awaitable<void> offline_alert_loop();
  void sync_database();
  void hand_over(const std::string& event);
  void drain_handovers();
  void client_connected_cb(const std::shared_ptr<Connection>& connection);
  void client_done(const std::shared_ptr<Connection>& connection, std::exception_ptr failure);
  asio::awaitable<void> client_task(std::shared_ptr<Connection> connection);
  asio::awaitable<std::shared_ptr<TRAVIK>> get_instance(Connection& connection);
  asio::awaitable<void> frame_loop(Connection& connection, TRAVIK& device);
  asio::awaitable<bool> receive_frame(Connection& connection, const std::string& who, Bytes& frame,
                                      std::chrono::milliseconds limit);
  asio::awaitable<std::optional<Bytes>> process(TRAVIK& device, const Bytes& frame);
  asio::awaitable<bool> send_reply(Connection& connection, TRAVIK& device, const Bytes& reply);
  // True when the link is the device's newest, here and on every gateway of the database.
  bool claim_link(TRAVIK& device, const fleet::Link& link);
  void claim_again();
  void end_of_connection(Connection& connection, TRAVIK& device, const fleet::Link& link);

  ServerOptions options_;
  asio::io_context io_;
  tcp::acceptor acceptor_;
  asio::signal_set signals_;
  std::unique_ptr<Database> db_;
  std::optional<StatusBatch> status_batch_;
  // The queues, the admin clients, the journal and the alerts the connections and the admin thread share.
  ServiceState& state_;
  std::optional<alerts::HandOver> hand_over_;  // runs the alert command for the alerts raised and cleared  // the admitted connections' LifePulse status updates, on db_
  // Declared after db_: should main() end by a failure, the admin thread is stopped and joined before the
  // database connection it uses is closed.
  std::jthread admin_thread_;
  std::shared_ptr<spdlog::logger> log_;
  // Touched on the loop thread only.
  std::map<std::string, std::shared_ptr<Connection>> clients;            // by peer
  std::map<std::string, Held> connected_devices;    // by IMEI: the newest connection of each device
  std::string conninfo_;             // the PostgreSQL database's connection string; empty: the SQLite file
  std::string gateway_;              // this gateway's name in the device links
  std::int64_t links_made_ = 0;      // the number of this gateway's newest link
  std::unique_ptr<fleet::FleetBus> bus_;        // with other gateways on the database (PostgreSQL) only
  std::unique_ptr<fleet::FleetMember> member_;
  Admission admission_;
  bool stopping_ = false;
  std::atomic<bool> stop_requested_{false};
};

}  // namespace kestrin
