// The listener's coroutines on the admin channel thread's own io_context: one that accepts, one per connection.
#include "server/admin/AdminListener.hpp"

#include <algorithm>
#include <exception>
#include <mutex>
#include <optional>
#include <span>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/post.hpp>
#include <asio/use_awaitable.hpp>

#include "common/Logging.hpp"
#include "common/ipc/Authentication.hpp"
#include "common/ipc/Errors.hpp"
#include "common/rights/PathRights.hpp"
#include "server/admin/AdminRequests.hpp"
#include "server/admin/Audit.hpp"
#include "server/admin/ChangeHandlers.hpp"
#include "server/admin/ClientSessions.hpp"
#include "server/admin/HandlerSupport.hpp"

namespace kestrin::admin {
namespace {

using asio::ip::tcp;
using namespace asio::experimental::awaitable_operators;
using SteadyClock = std::chrono::steady_clock;

// The operator's message for a response too long for a frame; in practice an event log with very long rows.
const char* too_large_message(const nlohmann::json& response) {
  for (const auto& [key, value] : response.items()) {
    if (key.starts_with("events_")) return "Журнал подій завеликий для передачі";
  }
  return "Відповідь завелика для передачі";
}

void log_early_close(const std::exception& error) {
  SPDLOG_LOGGER_ERROR(log(), "{}\n{}", "The peer closed the connection before a complete message",
                      logging::trace(error));
}

std::vector<Bytes> keys_of(const std::vector<LoginKey>& logins) {
  std::vector<Bytes> keys;
  keys.reserve(logins.size());
  for (const LoginKey& login : logins) keys.push_back(login.key);
  return keys;
}

std::string address_of(const tcp::socket& socket) {
  asio::error_code error;
  const tcp::endpoint peer = socket.remote_endpoint(error);
  return error ? "an unknown source" : peer.address().to_string();
}

bool asks_for_changes(const nlohmann::json& request) {
  const auto path = request.find("path");
  return path != request.end() && path->is_string() && path_pieces(path->get<std::string>()) ==
                                                           std::vector<std::string>{"changes"};
}

// The frame, or what ended its reading. A race of awaitables waits for one to succeed, so a reading that threw
// inside it would hold the connection until the timer.
asio::awaitable<std::exception_ptr> read_into(tcp::socket& socket, ipc::Duration limit, nlohmann::json& request) {
  try {
    request = co_await ipc::read_frame(socket, limit);
  } catch (...) {
    co_return std::current_exception();
  }
  co_return nullptr;
}

// The whole request within the limit, however its bytes trickle in; a malformed one ends the connection at once.
asio::awaitable<nlohmann::json> read_request(tcp::socket& socket, ipc::Duration limit) {
  asio::steady_timer timer(socket.get_executor(), limit);
  nlohmann::json request;
  auto outcome = co_await (read_into(socket, limit, request) || timer.async_wait(ipc::use_tuple));
  if (outcome.index() == 1) throw ipc::ConnectionLost("the peer did not send its request within the time limit");
  if (const std::exception_ptr failure = std::get<0>(outcome)) std::rethrow_exception(failure);
  co_return request;
}

}  // namespace

// Rings the listener's io_context from any thread, until the listener goes.
struct AdminListener::Waker {
  std::mutex mutex;
  AdminListener* listener;

  void ring() {
    const std::lock_guard lock(mutex);
    if (listener) asio::post(listener->io_, [target = listener] { target->start_round(); });
  }
};

AdminListener::AdminListener(Bytes admin_key, Database& db, ServiceState& service, unsigned short port,
                             ipc::Duration time_limit, std::size_t frame_limit)
    : acceptor_(io_),
      changed_(io_, SteadyClock::time_point::max()),
      round_(io_),
      waker_(std::make_shared<Waker>()),
      admin_key_(std::move(admin_key)),
      db_(db),
      service_(service),
      time_limit_(time_limit),
      frame_limit_(frame_limit) {
  service_.sessions.forget_answers();
  const tcp::endpoint endpoint(asio::ip::address_v4::loopback(), port);
  acceptor_.open(endpoint.protocol());
  acceptor_.set_option(tcp::acceptor::reuse_address(true));
  acceptor_.bind(endpoint);
  acceptor_.listen(static_cast<int>(kMaxConnections));
  waker_->listener = this;
  service_.journal.on_change([waker = waker_] { waker->ring(); });
  service_.sessions.on_message([waker = waker_] { waker->ring(); });
}

AdminListener::~AdminListener() {
  const std::lock_guard lock(waker_->mutex);
  waker_->listener = nullptr;
}

unsigned short AdminListener::port() const { return acceptor_.local_endpoint().port(); }

asio::awaitable<void> AdminListener::accept_forever() {
  for (;;) {
    auto socket = std::make_shared<tcp::socket>(co_await acceptor_.async_accept(asio::use_awaitable));
    make_room();
    live_.push_front({std::move(socket), SteadyClock::now()});
    asio::co_spawn(io_, serve_connection(live_.begin()), asio::detached);
  }
}

// At the bound, the connection idle longest is closed: its coroutine then ends and leaves the list.
void AdminListener::make_room() {
  if (live_.size() < kMaxConnections) return;
  const auto oldest = std::min_element(live_.begin(), live_.end(),
                                       [](const Live& a, const Live& b) { return a.active < b.active; });
  asio::error_code ignored;
  oldest->socket->close(ignored);
}

asio::awaitable<void> AdminListener::serve_connection(std::list<Live>::iterator live) {
  const std::shared_ptr<tcp::socket> socket = live->socket;
  try {
    co_await exchange(*socket, live);
  } catch (const ipc::ChannelError& error) {
    log_early_close(error);
  } catch (const std::exception& error) {
    SPDLOG_LOGGER_ERROR(log(), "{}\n{}", "Admin request failed", logging::trace(error));
  }
  live_.erase(live);
}

asio::awaitable<void> AdminListener::exchange(tcp::socket& socket, std::list<Live>::iterator live) {
  ipc::send_without_delay(socket);
  const std::vector<LoginKey> logins = login_keys(db_, admin_key_);
  std::size_t login = 0;
  try {
    login = co_await ipc::authenticate_client(socket, keys_of(logins), std::min(kHandshakeTimeLimit, time_limit_));
  } catch (const ipc::AuthenticationFailed& error) {
    SPDLOG_LOGGER_ERROR(log(), "{}", error.what());
    record_failed_login(socket);
    co_return;
  }
  failed_logins_.succeeded();
  const nlohmann::json request = co_await read_request(socket, time_limit_);
  live->active = SteadyClock::now();
  nlohmann::json response = co_await answer(request, logins[login].account);
  const std::string frame = response_frame(client_of(request), std::move(response));
  co_await ipc::write_all(socket, std::span(reinterpret_cast<const std::uint8_t*>(frame.data()), frame.size()),
                          time_limit_);
}

// The handler's answer. A `changes` request with a cursor is answered in a round; one that finds nothing new is
// held until something changes, a message waits or its time is up, and then asked again.
asio::awaitable<nlohmann::json> AdminListener::answer(const nlohmann::json& request, const Account& account) {
  const bool follows = asks_for_changes(request);
  if (follows && request.contains("cursor")) co_await join_round();
  nlohmann::json response = handler(request, db_, account, service_);
  db_.sync();  // what the request changed is on the disk before the operator hears of it
  if (!follows || !nothing_changed(response)) co_return response;
  asio::steady_timer deadline(io_, changes_wait(request));
  while (nothing_changed(response)) {
    const auto woken = co_await (changed_.async_wait(ipc::use_tuple) || deadline.async_wait(ipc::use_tuple));
    if (woken.index() == 1) break;
    response = handler(request, db_, account, service_);
  }
  co_return response;
}

// Wakes every held request at the first moment a round's time after the last round, unless a round is due already.
void AdminListener::start_round() {
  if (std::exchange(round_due_, true)) return;
  round_.expires_at(std::max(SteadyClock::now(), last_round_ + kChangesRound));
  round_.async_wait([this](const asio::error_code&) {
    round_due_ = false;
    last_round_ = SteadyClock::now();
    changed_.cancel();
  });
}

// The next round when the last was less than a round's time ago, else one that opens now.
asio::awaitable<void> AdminListener::join_round() {
  if (SteadyClock::now() - last_round_ >= kChangesRound) {
    last_round_ = SteadyClock::now();
    co_return;
  }
  start_round();
  co_await changed_.async_wait(ipc::use_tuple);
}

// A failed login is recorded with the address it came from; it never ends the listener.
void AdminListener::record_failed_login(const tcp::socket& socket) { failed_logins_.failed(db_, address_of(socket)); }

// What the client's cache lets through, or, when that would not fit in a frame, a message telling the operator so.
// The message then counts as the response sent, so the cache never holds what the console did not receive.
std::string AdminListener::response_frame(const std::string& client, nlohmann::json response) {
  ClientSessions& sessions = service_.sessions;
  const nlohmann::json& reply = sessions.filter(client, std::move(response));
  if (std::optional<std::string> frame = ipc::encode_frame_within(reply, frame_limit_)) return std::move(*frame);
  SPDLOG_LOGGER_WARN(log(), "A response is above the frame limit of {} bytes; the operator is told instead",
                     frame_limit_);
  nlohmann::json too_large{{"status_msg", too_large_message(reply)}};
  if (reply.contains("info_msg")) too_large["info_msg"] = reply["info_msg"];
  return ipc::encode_frame(sessions.filter(client, std::move(too_large)));
}

void AdminListener::run(std::stop_token stop) {
  io_.restart();
  const std::stop_callback on_stop(stop, [this] { io_.stop(); });
  // Shared: a stopped run leaves the work suspended, and its completion must not outlive this frame's state.
  auto failure = std::make_shared<std::exception_ptr>();
  asio::co_spawn(io_, accept_forever(), [this, failure](std::exception_ptr error) {
    *failure = error;
    io_.stop();
  });
  io_.run();
  if (*failure) std::rethrow_exception(*failure);
}

}  // namespace kestrin::admin
