// One client exchange as a coroutine on a private io_context.
#include "common/ipc/Client.hpp"

#include <exception>
#include <optional>

#include <asio/co_spawn.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/io_context.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>

#include "common/ipc/Authentication.hpp"
#include "common/ipc/Errors.hpp"

namespace kestrin::ipc {
namespace {

using namespace asio::experimental::awaitable_operators;
using asio::ip::tcp;

// Carries one request over a new loopback connection: connect, authenticate, write a frame, read a
// frame, as one coroutine on an io_context local to the call. The completion handler leaves an
// error or a response in locals that request() examines once run() returns. An Interrupt shared
// with another thread can stop the loop, so enter() must come before run() and leave() before the
// io_context is destroyed.
asio::awaitable<void> connect(tcp::socket& socket, unsigned short port, Duration limit) {
  asio::steady_timer timer(socket.get_executor(), limit);
  const tcp::endpoint service(asio::ip::address_v4::loopback(), port);
  // With use_tuple a refused connect completes normally with an error code, so it ends the race at
  // once instead of waiting for the timer. Index 0 is the connect, 1 the timer.
  auto outcome = co_await (socket.async_connect(service, use_tuple) || timer.async_wait(use_tuple));
  if (outcome.index() == 1) throw ConnectionRefused("no answer from 127.0.0.1:" + std::to_string(port));
  const auto [error] = std::get<0>(outcome);
  if (error) throw ConnectionRefused("cannot connect to 127.0.0.1:" + std::to_string(port) + ": " + error.message());
  send_without_delay(socket);
}

asio::awaitable<nlohmann::json> exchange(unsigned short port, Bytes key, nlohmann::json request_mapping,
                                         Duration limit) {
  tcp::socket socket(co_await asio::this_coro::executor);
  co_await connect(socket, port, limit);
  co_await authenticate_to_service(socket, key, limit);
  co_await write_frame(socket, request_mapping, limit);
  co_return co_await read_frame(socket, limit);
}

}  // namespace

nlohmann::json request(unsigned short port, const Bytes& key, const nlohmann::json& request_mapping, Duration limit) {
  Interrupt never;
  return request(port, key, request_mapping, limit, never);
}

nlohmann::json request(unsigned short port, const Bytes& key, const nlohmann::json& request_mapping, Duration limit,
                       Interrupt& interrupt) {
  asio::io_context io;
  std::exception_ptr failure;
  std::optional<nlohmann::json> response;
  asio::co_spawn(io, exchange(port, key, request_mapping, limit),
                 [&](std::exception_ptr error, nlohmann::json result) {
                   failure = error;
                   response = std::move(result);
                 });
  if (!interrupt.enter(&io)) throw Interrupted("request interrupted before it started");
  io.run();
  interrupt.leave();
  // Checked first because the handler sets response even when the exchange failed.
  if (failure) std::rethrow_exception(failure);
  // Still empty when stop() ended the loop before the handler ran.
  if (!response) throw Interrupted("request interrupted");
  return std::move(*response);
}

void Interrupt::fire() {
  const std::lock_guard lock(mutex_);
  fired_ = true;
  // Stopping under the lock holds leave() back, so the io_context cannot be destroyed during the
  // call.
  if (running_) running_->stop();
}

void Interrupt::reset() {
  const std::lock_guard lock(mutex_);
  fired_ = false;
}

bool Interrupt::enter(asio::io_context* running) {
  const std::lock_guard lock(mutex_);
  // Test and registration share one lock: fire() either comes first and is seen here, or finds the
  // pointer. A stop() that lands before run() makes run() return at once.
  running_ = fired_ ? nullptr : running;
  return !fired_;
}

void Interrupt::leave() {
  const std::lock_guard lock(mutex_);
  running_ = nullptr;
}

}  // namespace kestrin::ipc
