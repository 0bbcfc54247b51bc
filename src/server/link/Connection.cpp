// Framed reads and writes on a device stream, each racing a timer: the loser is cancelled.
#include "server/link/Connection.hpp"

#include <sys/socket.h>

#include <array>

#include <asio/experimental/as_tuple.hpp>
#include <asio/experimental/awaitable_operators.hpp>

namespace kestrin {

using namespace asio::experimental::awaitable_operators;

Connection::Connection(asio::ip::tcp::socket socket) : socket_(std::move(socket)), pause_(socket_.get_executor()) {
  std::error_code ec;
  const auto endpoint = socket_.remote_endpoint(ec);
  address_ = ec ? std::string("unknown") : endpoint.address().to_string();
  peer_ = ec ? address_ : address_ + ":" + std::to_string(endpoint.port());
}

template <typename Operation>
asio::awaitable<Connection::Result> Connection::limited(std::chrono::milliseconds limit, Operation operation) {
  if (cancelled_) co_return Result{Outcome::Cancelled, {}};
  asio::steady_timer deadline(socket_.get_executor(), limit);
  auto outcome = co_await (operation() || deadline.async_wait(asio::experimental::as_tuple(asio::use_awaitable)));
  if (outcome.index() == 1) co_return Result{Outcome::TimedOut, {}};
  co_return classify(std::get<0>(outcome));
}

Connection::Result Connection::classify(std::error_code error) const {
  if (!error) return {Outcome::Done, error};
  if (cancelled_ || error == asio::error::operation_aborted) return {Outcome::Cancelled, error};
  if (error == asio::error::eof || error == asio::error::connection_reset ||
      error == asio::error::connection_aborted || error == asio::error::broken_pipe)
    return {Outcome::Closed, error};
  return {Outcome::Failed, error};
}

asio::awaitable<Connection::Result> Connection::receive_data(Bytes& frame, std::chrono::milliseconds limit) {
  co_return co_await limited(limit, [&]() -> asio::awaitable<std::error_code> {
    std::error_code ec;
    std::array<std::uint8_t, 1> length{};
    co_await asio::async_read(socket_, asio::buffer(length), asio::redirect_error(asio::use_awaitable, ec));
    if (ec) co_return ec;
    frame.assign(1u + length[0], 0);
    frame[0] = length[0];
    if (length[0] != 0)
      co_await asio::async_read(socket_, asio::buffer(frame.data() + 1, length[0]),
                                asio::redirect_error(asio::use_awaitable, ec));
    co_return ec;
  });
}

asio::awaitable<Connection::Result> Connection::send_data(const Bytes& body, std::chrono::milliseconds limit) {
  Bytes framed;
  framed.reserve(body.size() + 1);
  framed.push_back(static_cast<std::uint8_t>(body.size()));
  framed.insert(framed.end(), body.begin(), body.end());
  co_return co_await limited(limit, [&]() -> asio::awaitable<std::error_code> {
    std::error_code ec;
    co_await asio::async_write(socket_, asio::buffer(framed), asio::redirect_error(asio::use_awaitable, ec));
    co_return ec;
  });
}

asio::awaitable<bool> Connection::pause(std::chrono::milliseconds duration) {
  if (cancelled_) co_return false;
  pause_.expires_after(duration);
  std::error_code ec;
  co_await pause_.async_wait(asio::redirect_error(asio::use_awaitable, ec));
  co_return !cancelled_;
}

bool Connection::peer_closed() {
  std::uint8_t byte = 0;
  return ::recv(socket_.native_handle(), &byte, 1, MSG_PEEK | MSG_DONTWAIT) == 0;
}

void Connection::cancel() {
  cancelled_ = true;
  std::error_code ignored;
  socket_.cancel(ignored);
  pause_.cancel();
}

void Connection::close() {
  std::error_code ignored;
  socket_.shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
  socket_.close(ignored);
  pause_.cancel();
}

}  // namespace kestrin
