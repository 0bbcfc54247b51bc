// The listener's connection steps as a coroutine; it runs on the admin channel thread's own io_context.
#include "server/admin/AdminListener.hpp"

#include <exception>
#include <memory>

#include <asio/co_spawn.hpp>
#include <asio/use_awaitable.hpp>

#include "common/Logging.hpp"
#include "common/ipc/Authentication.hpp"
#include "common/ipc/Errors.hpp"
#include "server/admin/AdminRequests.hpp"
#include "server/admin/HandlerSupport.hpp"

namespace kestrin::admin {
namespace {

using asio::ip::tcp;

void log_early_close(const std::exception& error) {
  SPDLOG_LOGGER_ERROR(log(), "{}\n{}", "The peer closed the connection before a complete message",
                      logging::trace(error));
}

}  // namespace

AdminListener::AdminListener(Bytes key, SQLiteConnClass& db, unsigned short port, ipc::Duration time_limit)
    : acceptor_(io_), key_(std::move(key)), db_(db), time_limit_(time_limit) {
  const tcp::endpoint endpoint(asio::ip::address_v4::loopback(), port);
  acceptor_.open(endpoint.protocol());
  acceptor_.set_option(tcp::acceptor::reuse_address(true));
  acceptor_.bind(endpoint);
  acceptor_.listen(1);
}

unsigned short AdminListener::port() const { return acceptor_.local_endpoint().port(); }

asio::awaitable<void> AdminListener::serve_connection() {
  tcp::socket socket = co_await acceptor_.async_accept(asio::use_awaitable);
  try {
    co_await ipc::authenticate_client(socket, key_, time_limit_);
  } catch (const ipc::AuthenticationFailed& error) {
    SPDLOG_LOGGER_ERROR(log(), "{}", error.what());
    co_return;
  } catch (const ipc::ChannelError& error) {
    log_early_close(error);  // a peer that has not authenticated never ends the listener
    co_return;
  }
  nlohmann::json request;
  try {
    request = co_await ipc::read_frame(socket, time_limit_);
  } catch (const ipc::ConnectionReset&) {
    throw;
  } catch (const ipc::ConnectionLost& error) {
    log_early_close(error);
    co_return;
  }
  nlohmann::json response = handler(request, db_);
  db_.sync();  // what the request changed is on the disk before the operator hears of it
  co_await ipc::write_frame(socket, cache_.filter(std::move(response)), time_limit_);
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
