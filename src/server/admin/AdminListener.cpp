// The listener's connection steps as a coroutine; it runs on the admin channel thread's own io_context.
#include "server/admin/AdminListener.hpp"

#include <exception>
#include <memory>
#include <optional>
#include <span>

#include <asio/co_spawn.hpp>
#include <asio/use_awaitable.hpp>

#include "common/Logging.hpp"
#include "common/ipc/Authentication.hpp"
#include "common/ipc/Errors.hpp"
#include "server/admin/Accounts.hpp"
#include "server/admin/AdminRequests.hpp"
#include "server/admin/Audit.hpp"
#include "server/admin/ClientSessions.hpp"
#include "server/admin/HandlerSupport.hpp"

namespace kestrin::admin {
namespace {

using asio::ip::tcp;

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

}  // namespace

AdminListener::AdminListener(Bytes admin_key, SQLiteConnClass& db, unsigned short port, ipc::Duration time_limit,
                             std::size_t frame_limit)
    : acceptor_(io_), admin_key_(std::move(admin_key)), db_(db), time_limit_(time_limit), frame_limit_(frame_limit) {
  client_sessions().forget_answers();
  const tcp::endpoint endpoint(asio::ip::address_v4::loopback(), port);
  acceptor_.open(endpoint.protocol());
  acceptor_.set_option(tcp::acceptor::reuse_address(true));
  acceptor_.bind(endpoint);
  acceptor_.listen(1);
}

unsigned short AdminListener::port() const { return acceptor_.local_endpoint().port(); }

asio::awaitable<void> AdminListener::serve_connection() {
  tcp::socket socket = co_await acceptor_.async_accept(asio::use_awaitable);
  ipc::send_without_delay(socket);
  const std::vector<LoginKey> logins = login_keys(db_, admin_key_);
  std::size_t login = 0;
  try {
    login = co_await ipc::authenticate_client(socket, keys_of(logins), time_limit_);
  } catch (const ipc::AuthenticationFailed& error) {
    SPDLOG_LOGGER_ERROR(log(), "{}", error.what());
    record_failed_login(socket);
    co_return;
  } catch (const ipc::ChannelError& error) {
    log_early_close(error);  // a peer that has not authenticated never ends the listener
    co_return;
  }
  failed_logins_.succeeded();
  nlohmann::json request;
  try {
    request = co_await ipc::read_frame(socket, time_limit_);
  } catch (const ipc::ConnectionReset&) {
    throw;
  } catch (const ipc::ConnectionLost& error) {
    log_early_close(error);
    co_return;
  }
  nlohmann::json response = handler(request, db_, logins[login].account);
  db_.sync();  // what the request changed is on the disk before the operator hears of it
  const std::string frame = response_frame(client_of(request), std::move(response));
  co_await ipc::write_all(socket, std::span(reinterpret_cast<const std::uint8_t*>(frame.data()), frame.size()),
                          time_limit_);
}

// A failed login is recorded with the address it came from; it never ends the listener.
void AdminListener::record_failed_login(const tcp::socket& socket) { failed_logins_.failed(db_, address_of(socket)); }

// What the client's cache lets through, or, when that would not fit in a frame, a message telling the operator so.
// The message then counts as the response sent, so the cache never holds what the console did not receive.
std::string AdminListener::response_frame(const std::string& client, nlohmann::json response) {
  ClientSessions& sessions = client_sessions();
  const nlohmann::json& reply = sessions.filter(client, std::move(response));
  if (std::optional<std::string> frame = ipc::encode_frame_within(reply, frame_limit_)) return std::move(*frame);
  SPDLOG_LOGGER_WARN(log(), "A response is above the frame limit of {} bytes; the operator is told instead",
                     frame_limit_);
  nlohmann::json too_large{{"status_msg", too_large_message(reply)}};
  if (reply.contains("info_msg")) too_large["info_msg"] = reply["info_msg"];
  return ipc::encode_frame(sessions.filter(client, std::move(too_large)));
}

asio::awaitable<void> AdminListener::serve_forever() {
  for (;;) co_await serve_connection();
}

void AdminListener::run_until_done(asio::awaitable<void> work) {
  // Shared: a stopped run leaves the work suspended, and its completion must not outlive this frame's state.
  auto failure = std::make_shared<std::exception_ptr>();
  asio::co_spawn(io_, std::move(work), [failure](std::exception_ptr error) { *failure = error; });
  io_.run();
  if (*failure) std::rethrow_exception(*failure);
}

void AdminListener::serve_one_connection() {
  io_.restart();
  run_until_done(serve_connection());
}

void AdminListener::run(std::stop_token stop) {
  io_.restart();
  const std::stop_callback on_stop(stop, [this] { io_.stop(); });
  run_until_done(serve_forever());
}

}  // namespace kestrin::admin
