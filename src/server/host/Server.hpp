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

  // Opens the database, serves until stopped, shuts down. Exit status: 0 after a stop, 1 when the database
  // cannot be opened, 255 when the listener cannot start.
  int main();
  // Thread-safe; the stop is carried out on the loop thread. Idempotent.
  void stop();

  // The shared database connection; null before main() opened it.
  Database* database() const { return db_.get(); }

 private:
  using tcp = asio::ip::tcp;

  // Opens the database the options or the setting name; false, logged, when it cannot be opened.
  bool open_database();
  void cancel_all_tasks();
  void stop_admin_channel();
  bool start_listener();
  void watch_signals();
  asio::awaitable<void> sync_loop();
  asio::awaitable<void> offline_alert_loop();
  void sync_database();
  void client_connected_cb(const std::shared_ptr<Connection>& connection);
  void client_done(const std::shared_ptr<Connection>& connection, std::exception_ptr failure);
  asio::awaitable<void> client_task(std::shared_ptr<Connection> connection);
  asio::awaitable<std::shared_ptr<TRAVIK>> get_instance(Connection& connection);
  asio::awaitable<void> frame_loop(Connection& connection, TRAVIK& device);
  asio::awaitable<bool> receive_frame(Connection& connection, const std::string& who, Bytes& frame,
                                      std::chrono::milliseconds limit);
  asio::awaitable<std::optional<Bytes>> process(TRAVIK& device, const Bytes& frame);
  asio::awaitable<bool> send_reply(Connection& connection, TRAVIK& device, const Bytes& reply);
  void end_of_connection(Connection& connection, TRAVIK& device);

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
  std::map<std::string, std::weak_ptr<Connection>> connected_devices;    // by IMEI
  Admission admission_;
  bool stopping_ = false;
  std::atomic<bool> stop_requested_{false};
};

}  // namespace kestrin
