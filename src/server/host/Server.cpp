// The service's start-up, device listener, connection tasks (admission, frame loop, end of connection) and stop.
#include "server/host/Server.hpp"

#include <sys/resource.h>

#include <charconv>
#include <csignal>
#include <stdexcept>
#include <utility>

#include "common/Locations.hpp"
#include "server/device/CommandStore.hpp"
#include "server/db/Schema.hpp"
#include "server/admin/IPC_server.hpp"
#include "server/device/CommandDelivery.hpp"
#include "server/fleet/GatewayName.hpp"
#include "server/fleet/HandOverOutbox.hpp"
#include "server/users/UsersTable.hpp"

namespace kestrin {
namespace {

constexpr std::size_t kMaxBody = 255;
// The longest a commit of the device link waits for its flush to the disk (one flush serves all of them).
constexpr auto kSyncInterval = std::chrono::milliseconds(50);

// Descriptors the service keeps besides its device links: database, logs, listeners, the admin channel.
constexpr rlim_t kReservedDescriptors = 64;

// Raises the soft open-file limit to the hard one (each device link holds a descriptor, and one more while its
// event log is written); the limit now in force.
rlim_t raise_open_file_limit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return 0;
  if (limit.rlim_cur < limit.rlim_max) {
    const rlimit raised{limit.rlim_max, limit.rlim_max};
    if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) limit.rlim_cur = limit.rlim_max;
  }
  return limit.rlim_cur;
}

// A configuration value as text: strings as they are, anything else in its JSON form.
std::string config_text(const ConfigMap& value) { return value.is_string() ? value.get<std::string>() : value.dump(); }

unsigned short parse_port(const std::string& text) {
  unsigned value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || value > 65535)
    throw std::invalid_argument("invalid port: " + text);
  return static_cast<unsigned short>(value);
}

// The DEBUG or ERROR line for a receive or send that did not complete.
void log_outcome(spdlog::logger& log, const Connection::Result& result, const std::string& who) {
  switch (result.outcome) {
    case Connection::Outcome::TimedOut:
      SPDLOG_LOGGER_DEBUG(&log, "TimeoutError");
      break;
    case Connection::Outcome::Cancelled:
      SPDLOG_LOGGER_DEBUG(&log, "{} | Connection cancelled", who);
      break;
    case Connection::Outcome::Closed:
      SPDLOG_LOGGER_DEBUG(&log, "{} | Connection closed by the peer: {}", who, result.error.message());
      break;
    case Connection::Outcome::Failed:
      SPDLOG_LOGGER_ERROR(&log, "{} | Connection failed: {}", who, result.error.message());
      break;
    case Connection::Outcome::Done:
      break;
  }
}

}  // namespace

ServerOptions service_options() { return ServerOptions{}; }

ServerOptions console_options() {
  const ConfigMap config = get_server_config();
  ServerOptions options;
  options.host = config_text(config.at("host"));
  options.port = config_text(config.at("port"));
  options.console_mode = true;
  return options;
}

Server::Server(ServerOptions options, ServiceState& state)
    : options_(std::move(options)),
      acceptor_(io_),
      signals_(io_),
      state_(state),
      log_(logging::get("KestrinServer")),
      admission_(acceptor_, options_.admission,
                 [this](const std::shared_ptr<Connection>& connection) { client_connected_cb(connection); }, log_) {}

bool Server::open_database() {
  std::string described = "the database";
  try {
    const DatabaseSetting setting = options_.database ? *options_.database
                                                      : database_setting(locations().SERVICE_CONF_PATH,
                                                                         locations().DATABASE_PATH);
    described = setting.describe();
    conninfo_ = setting.connection;
    if (setting.is_postgresql()) SPDLOG_LOGGER_INFO(log_, "Data kept in the {}", described);
    db_ = open_db(setting);
  } catch (const std::exception& error) {
    SPDLOG_LOGGER_ERROR(log_, "{}\n{}", error.what(), logging::trace(error));
  }
  if (!db_ || !db_->is_open()) {
    SPDLOG_LOGGER_CRITICAL(log_, "Failed to connect to {}", described);
    return false;
  }
  SPDLOG_LOGGER_DEBUG(log_, "Connected to '{}' database", described);
  return true;
}

int Server::main() {
  if (!open_database()) return 1;
  status_batch_.emplace(io_.get_executor(), *db_);
  if (!start_listener()) return 255;
  if (!take_up_links()) return 1;
  const rlim_t open_files = raise_open_file_limit();
  SPDLOG_LOGGER_INFO(log_, "Open files limit {}: room for about {} devices", open_files,
                     open_files > kReservedDescriptors ? open_files - kReservedDescriptors : 0);
  state_.alerts.load(*db_, options_.now);
  hand_over_.emplace([this] { return state_.alert_command.current(); });
  state_.alerts.set_listener([this](const alerts::Alert& alert, const std::string& event) {
    hand_over(alerts::alert_event(alert, event).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
    state_.journal.alerts_changed();
  });
  if (options_.start_admin_channel) admin_thread_ = start_gui_IPC(*db_, state_, options_.admin_port);
  const unsigned short port = acceptor_.local_endpoint().port();
  SPDLOG_LOGGER_INFO(log_, "Serving on {}:{}", options_.host, port);
  if (options_.start_admin_channel) SPDLOG_LOGGER_INFO(log_, "GUI Serving on 127.0.0.1:{}", options_.admin_port);
  if (options_.handle_signals) watch_signals();
  asio::co_spawn(io_, admission_.accept_loop(), asio::detached);
  asio::co_spawn(io_, sync_loop(), asio::detached);
  asio::co_spawn(io_, offline_alert_loop(), asio::detached);
  if (options_.on_serving) options_.on_serving(port);
  io_.run();
  stop_admin_channel();
  leave_fleet();
  state_.alerts.close();
  hand_over_.reset();
  sync_database();
  SPDLOG_LOGGER_INFO(log_, "Stopped");
  return 0;
}

// The gateway's name is read once its device port is bound, which it names by default.
bool Server::take_up_links() {
  try {
    gateway_ = options_.gateway.empty()
                   ? fleet::gateway_name(locations().SERVICE_CONF_PATH, acceptor_.local_endpoint().port())
                   : options_.gateway;
    if (!conninfo_.empty()) return join_fleet();
    fleet::end_links(*db_, std::nullopt);
    restore_queues(*db_, state_.messenger, options_.now());
    return true;
  } catch (const std::exception& error) {
    SPDLOG_LOGGER_CRITICAL(log_, "{}", error.what());
    return false;
  }
}

// The stored commands are not restored at start: the gateway that admits a device reads its commands then.
bool Server::join_fleet() {
  bus_ = std::make_unique<fleet::FleetBus>(*db_, gateway_);
  fleet::FleetMember::Options options{options_.lease_interval, options_.pulse_interval, [this] {
                                        if (hand_over_) drain_handovers();
                                      }};
  member_ = std::make_unique<fleet::FleetMember>(io_.get_executor(), conninfo_, *db_, state_, *bus_, held_devices(),
                                                 std::move(options));
  if (!member_->start()) return false;
  state_.fleet = bus_.get();
  state_.sessions.share_with(
      [this](const DeviceMessage& message, const std::optional<std::string>& result_for) {
        bus_->message(message, result_for);
      });
  state_.journal.share_with([this](const admin::ChangeJournal::Shared& change) { bus_->journal(change); });
  users::share_changes([this](const std::string& imei) { bus_->users_changed(imei); });
  return true;
}

// After the loop and the admin thread have stopped, so that nothing reads the bus meanwhile.
void Server::leave_fleet() {
  if (!member_) return;
  users::share_changes(nullptr);
  state_.journal.share_with(nullptr);
  state_.sessions.share_with(nullptr);
  state_.fleet = nullptr;
  member_->stop();
}

fleet::FleetMember::HeldDevices Server::held_devices() {
  return {
      [this](const std::string& imei) { return held_device(imei); },
      [this](const std::string& imei, std::int64_t number) {
        const auto found = connected_devices.find(imei);
        if (found == connected_devices.end() || found->second.link.number >= number) return;
        SPDLOG_LOGGER_INFO(log_, "{} | A newer link on another gateway holds the device", imei);
        if (const auto connection = found->second.connection.lock()) connection->cancel();
      },
      [this] {
        std::vector<TRAVIK*> devices;
        for (const auto& [imei, held] : connected_devices) {
          if (TRAVIK* device = held_device(imei)) devices.push_back(device);
        }
        return devices;
      },
      [this] { claim_again(); },
  };
}

TRAVIK* Server::held_device(const std::string& imei) {
  const auto found = connected_devices.find(imei);
  if (found == connected_devices.end() || found->second.connection.expired()) return nullptr;
  return found->second.device.lock().get();
}

void Server::stop() {
  if (stop_requested_.exchange(true)) return;
  SPDLOG_LOGGER_DEBUG(log_, "Received stop signal, cancelling tasks...");
  asio::post(io_, [this] { cancel_all_tasks(); });
}

// On the loop thread: no new connections, every connection task cancelled; the loop stops once they have ended.
void Server::cancel_all_tasks() {
  stopping_ = true;
  std::error_code ignored;
  acceptor_.close(ignored);
  signals_.cancel(ignored);
  admission_.stop();
  for (const auto& [peer, connection] : clients) {
    SPDLOG_LOGGER_DEBUG(log_, "Cancelling client task {}...", peer);
    connection->cancel();
  }
  if (clients.empty()) io_.stop();
}

// The admin thread uses the database, the queues and the crypto library: it ends before any of them may go.
void Server::stop_admin_channel() {
  if (!admin_thread_.joinable()) return;
  admin_thread_.request_stop();
  admin_thread_.join();
}

bool Server::start_listener() {
  try {
    const tcp::endpoint endpoint(asio::ip::make_address(options_.host), parse_port(options_.port));
    acceptor_.open(endpoint.protocol());
    acceptor_.set_option(tcp::acceptor::reuse_address(true));
    acceptor_.bind(endpoint);
    acceptor_.listen();
    acceptor_.non_blocking(true);
    return true;
  } catch (const std::exception& error) {
    SPDLOG_LOGGER_CRITICAL(log_, "{}", error.what());
    return false;
  }
}

void Server::watch_signals() {
  signals_.add(SIGINT);
  signals_.add(SIGTERM);
  signals_.async_wait([this](std::error_code error, int signal) {
    if (error) return;
    if (signal == SIGINT && options_.console_mode) SPDLOG_LOGGER_INFO(log_, "Keyboard interrupted. Exit.");
    stop();
  });
}

// Commits are flushed to the disk together, each within kSyncInterval: one flush per LifePulse would cap the
// fleet at the disk's flush rate, a few thousand a second at best and a few hundred on many disks.
asio::awaitable<void> Server::sync_loop() {
  asio::steady_timer timer(io_);
  for (;;) {
    timer.expires_after(kSyncInterval);
    std::error_code error;
    co_await timer.async_wait(asio::redirect_error(asio::use_awaitable, error));
    if (error) co_return;
    sync_database();
  }
}

// The offline alerts: one pass over the devices' state in memory per interval.
asio::awaitable<void> Server::offline_alert_loop() {
  asio::steady_timer timer(io_);
  for (;;) {
    timer.expires_after(options_.offline_pass_interval);
    std::error_code error;
    co_await timer.async_wait(asio::redirect_error(asio::use_awaitable, error));
    if (error) co_return;
    if (member_ && !member_->leads()) continue;
    state_.alerts.check_offline(member_ != nullptr);
  }
}

// With other gateways on the database, the alert is stored for the one that leads, which may be this one.
void Server::hand_over(const std::string& event) {
  if (!bus_) return hand_over_->submit(event);
  fleet::stage_handover(*db_, event);
  bus_->handover_waiting();
}

void Server::drain_handovers() {
  try {
    fleet::drain_handovers(*db_, [this](std::string event) { hand_over_->submit(std::move(event)); });
  } catch (const std::exception& error) {
    SPDLOG_LOGGER_ERROR(log_, "Alerts waiting for their hand-over could not be read: {}", error.what());
  }
}

void Server::sync_database() {
  try {
    db_->sync();
  } catch (const std::exception& error) {
    SPDLOG_LOGGER_ERROR(log_, "{}\n{}", error.what(), logging::trace(error));
  }
}

void Server::client_connected_cb(const std::shared_ptr<Connection>& connection) {
  SPDLOG_LOGGER_INFO(log_, "Client connected: {}", connection->peer());
  clients[connection->peer()] = connection;
  asio::co_spawn(io_, client_task(connection),
                 [this, connection](std::exception_ptr failure) { client_done(connection, failure); });
}

void Server::client_done(const std::shared_ptr<Connection>& connection, std::exception_ptr failure) {
  SPDLOG_LOGGER_INFO(log_, "Cleaning up client {}", connection->peer());
  if (failure) SPDLOG_LOGGER_ERROR(log_, "{}", logging::trace(failure));
  if (auto found = clients.find(connection->peer()); found != clients.end() && found->second == connection)
    clients.erase(found);
  if (stopping_ && clients.empty()) io_.stop();
}

asio::awaitable<void> Server::client_task(std::shared_ptr<Connection> connection) {
  std::shared_ptr<TRAVIK> device;
  {
    // Gives back the slot taken when the connection was accepted, however its admission ends (the first frame
    // gives it back earlier).
    struct AdmissionSlot {
      Admission& admission;
      const Connection& connection;
      ~AdmissionSlot() { admission.ended(connection); }
    } const slot{admission_, *connection};
    device = co_await get_instance(*connection);
  }
  if (!device) {
    connection->close();
    co_return;
  }
  device->status_batch = &*status_batch_;
  device->journal = &state_.journal;
  std::exception_ptr failure;
  fleet::Link link{gateway_, 0};
  try {
    link.number = bus_ ? fleet::next_link_number(*db_) : ++links_made_;
    // Recorded before the pause, so that a connection arriving during the pause replaces this one.
    auto& newest = connected_devices[device->IMEI];
    const auto older = std::exchange(newest, Held{connection, device, link}).connection.lock();
    if (older && older != connection) older->cancel();
    if (claim_link(*device, link)) {
      if (older && older != connection) co_await connection->pause(options_.replace_pause);
      co_await frame_loop(*connection, *device);
    } else {
      SPDLOG_LOGGER_INFO(log_, "{}A newer link on another gateway holds the device", device->prefix());
    }
  } catch (...) {
    failure = std::current_exception();
  }
  end_of_connection(*connection, *device, link);
  if (failure) std::rethrow_exception(failure);
}

// The commands stored for the device while its admission was under way are queued once its link is claimed.
bool Server::claim_link(TRAVIK& device, const fleet::Link& link) {
  auto claim = fleet::claim_statements(device.row_id, device.IMEI, link, local_datetime_text(options_.now()));
  if (bus_) claim.push_back(bus_->link_claimed(device.IMEI, device.row_id, link.number));
  if (db_->execute_transaction(claim).front() == 0) return false;
  state_.journal.device_connected(device.row_id, true);
  state_.alerts.device_online(device.IMEI);
  if (bus_) queue_stored_commands(device);
  return true;
}

void Server::claim_again() {
  for (const auto& [imei, held] : connected_devices) {
    const auto connection = held.connection.lock();
    const auto device = held.device.lock();
    if (connection && device && !claim_link(*device, held.link)) connection->cancel();
  }
}

// Admission: the first frame must name a registered device; it is then processed and answered.
asio::awaitable<std::shared_ptr<TRAVIK>> Server::get_instance(Connection& connection) {
  Bytes frame;
  if (!co_await receive_frame(connection, connection.peer(), frame, options_.first_frame_limit)) co_return nullptr;
  // It has spoken: it no longer waits for its first frame, so it is never closed to make room for a newcomer.
  admission_.ended(connection);
  const logging::Hex hex{frame};
  SPDLOG_LOGGER_DEBUG(log_, "Received data: {}", hex);
  const auto parsed = TRAVIK::parse_frame(frame);
  const std::int64_t row_id = parsed ? TRAVIK::get_row_id(parsed->imei, *db_) : 0;
  if (row_id == 0) {
    SPDLOG_LOGGER_DEBUG(log_, "IMEI {} does not exists in the database!", hex);
    co_return nullptr;
  }
  auto device = std::make_shared<TRAVIK>(parsed->imei, row_id, *db_, state_, options_.now);
  if (bus_) {
    forget_stored_commands(*device);
    queue_stored_commands(*device);
  }
  take_at_admission(*device);
  bool admitted = false;
  try {
    if (const auto reply = co_await process(*device, frame)) admitted = co_await send_reply(connection, *device, *reply);
  } catch (const std::exception& error) {
    SPDLOG_LOGGER_ERROR(log_, "{}{}\n{}", device->prefix(), error.what(), logging::trace(error));
  }
  if (admitted) co_return device;
  put_back(*device);
  co_return nullptr;
}

asio::awaitable<void> Server::frame_loop(Connection& connection, TRAVIK& device) {
  Bytes frame;  // each frame read into the same buffer
  for (;;) {
    if (!co_await receive_frame(connection, device.IMEI, frame, options_.receive_limit)) co_return;
    SPDLOG_LOGGER_DEBUG(log_, "{} | Received data: {}", device.IMEI, logging::Hex{frame});
    std::optional<Bytes> reply;
    try {
      reply = co_await process(device, frame);
    } catch (const std::exception& error) {
      SPDLOG_LOGGER_ERROR(log_, "{}{}\n{}", device.prefix(), error.what(), logging::trace(error));
      co_return;
    }
    if (reply && !co_await send_reply(connection, device, *reply)) co_return;
  }
}

// One frame within the limit; false (with its log line) when the connection is to end. A frame after
// which the peer has closed its side is not processed.
asio::awaitable<bool> Server::receive_frame(Connection& connection, const std::string& who, Bytes& frame,
                                            std::chrono::milliseconds limit) {
  const auto result = co_await connection.receive_data(frame, limit);
  if (result.outcome != Connection::Outcome::Done) {
    log_outcome(*log_, result, who);
    co_return false;
  }
  if (connection.peer_closed()) {
    SPDLOG_LOGGER_DEBUG(log_, "{} | Stream reached its end by the time the frame was read", who);
    co_return false;
  }
  co_return true;
}

// The reply to one frame, or nullopt when processing overran its limit (the frame then goes unanswered).
asio::awaitable<std::optional<Bytes>> Server::process(TRAVIK& device, const Bytes& frame) {
  const auto started = std::chrono::steady_clock::now();
  Bytes reply = co_await device.data_processing(frame);
  if (std::chrono::steady_clock::now() - started > options_.processing_limit) {
    SPDLOG_LOGGER_DEBUG(log_, "TimeoutError");
    co_return std::nullopt;
  }
  co_return reply;
}

// Sends a non-empty reply; false when the send failed and the connection is to end.
asio::awaitable<bool> Server::send_reply(Connection& connection, TRAVIK& device, const Bytes& reply) {
  if (reply.empty()) co_return true;
  if (reply.size() > kMaxBody) {
    SPDLOG_LOGGER_ERROR(log_, "{}Reply of {} bytes cannot be framed; nothing sent", device.prefix(), reply.size());
    co_return true;
  }
  const auto result = co_await connection.send_data(reply, options_.receive_limit);
  if (result.outcome != Connection::Outcome::Done) {
    log_outcome(*log_, result, device.IMEI);
    co_return false;
  }
  SPDLOG_LOGGER_DEBUG(log_, "{} | Sent data: {:02x}{}", device.IMEI, reply.size(), logging::Hex{reply});
  co_return true;
}

// Each step runs whatever became of the one before: a failing one is logged. A connection that a newer one of the
// same device replaced, here or on another gateway, leaves the device online.
void Server::end_of_connection(Connection& connection, TRAVIK& device, const fleet::Link& link) {
  const auto logged = [&](const auto& step) {
    try {
      step();
    } catch (const std::exception& error) {
      SPDLOG_LOGGER_ERROR(log_, "{}{}\n{}", device.prefix(), error.what(), logging::trace(error));
    }
  };
  bool newest = false;
  logged([&] {
    newest = fleet::release(*db_, device.row_id, device.IMEI, link);
    if (!newest) return;
    state_.journal.device_connected(device.row_id, false);
    if (bus_) bus_->links_ended({device.row_id});
  });
  logged([&] { put_back(device); });
  if (newest) logged([&] { state_.alerts.device_offline(device.IMEI); });
  if (const auto held = connected_devices.find(device.IMEI);
      held != connected_devices.end() && held->second.connection.lock().get() == &connection) {
    connected_devices.erase(held);
  }
  connection.close();
}

}  // namespace kestrin
