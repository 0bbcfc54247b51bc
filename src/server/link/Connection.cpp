// Framed reads and writes on a device stream. Reads fill a buffer that frames are cut from, so a frame that arrives
// whole costs one read; every read and write runs under the connection's one watchdog deadline.
#include "server/link/Connection.hpp"

#include <sys/socket.h>

#include <algorithm>

namespace kestrin {

// While it lives, an operation of the connection is pending under its deadline.
class Connection::Limited {
 public:
  Limited(Connection& connection, std::chrono::milliseconds limit) : connection_(connection) {
    connection_.pending_ = true;
    connection_.timed_out_ = false;
    connection_.watch(Clock::now() + limit);
  }
  ~Limited() { connection_.pending_ = false; }
  Limited(const Limited&) = delete;
  Limited& operator=(const Limited&) = delete;

 private:
  Connection& connection_;
};

Connection::Connection(asio::ip::tcp::socket socket)
    : socket_(std::move(socket)), pause_(socket_.get_executor()), watchdog_(socket_.get_executor()) {
  std::error_code ec;
  const auto endpoint = socket_.remote_endpoint(ec);
  address_ = ec ? std::string("unknown") : endpoint.address().to_string();
  peer_ = ec ? address_ : address_ + ":" + std::to_string(endpoint.port());
}

// The watchdog waits for the earliest deadline it has been given; an operation whose deadline is later leaves it
// as it is, and it waits again when it fires before the deadline then in force.
void Connection::watch(Clock::time_point due) {
  due_ = due;
  if (watchdog_armed_ && watchdog_.expiry() <= due) return;
  watchdog_armed_ = true;
  watchdog_.expires_at(due);
  watchdog_.async_wait([self = shared_from_this()](std::error_code error) { self->on_watchdog(error); });
}

// A wait cancelled (by an earlier deadline, or with the connection) does nothing.
void Connection::on_watchdog(std::error_code error) {
  if (error) return;
  watchdog_armed_ = false;
  if (!pending_) return;
  if (Clock::now() < due_) {
    watch(due_);
    return;
  }
  timed_out_ = true;
  std::error_code ignored;
  socket_.cancel(ignored);
}

Connection::Result Connection::classify(std::error_code error) const {
  if (!error) return {Outcome::Done, error};
  if (cancelled_) return {Outcome::Cancelled, error};
  if (error == asio::error::operation_aborted) return {timed_out_ ? Outcome::TimedOut : Outcome::Cancelled, error};
  if (error == asio::error::eof || error == asio::error::connection_reset ||
      error == asio::error::connection_aborted || error == asio::error::broken_pipe)
    return {Outcome::Closed, error};
  return {Outcome::Failed, error};
}

bool Connection::take_frame(Bytes& frame) {
  const std::size_t buffered = input_end_ - input_begin_;
  const auto begin = input_.begin() + static_cast<std::ptrdiff_t>(input_begin_);
  if (buffered == 0 || buffered < 1u + *begin) {
    std::copy(begin, begin + static_cast<std::ptrdiff_t>(buffered), input_.begin());
    input_begin_ = 0;
    input_end_ = buffered;
    return false;
  }
  const std::size_t size = 1u + *begin;
  frame.assign(begin, begin + static_cast<std::ptrdiff_t>(size));
  input_begin_ += size;
  return true;
}

asio::awaitable<Connection::Result> Connection::receive_data(Bytes& frame, std::chrono::milliseconds limit) {
  if (cancelled_) co_return Result{Outcome::Cancelled, {}};
  if (take_frame(frame)) co_return Result{Outcome::Done, {}};
  const Limited limited(*this, limit);
  std::error_code error;
  do {
    input_end_ += co_await socket_.async_read_some(asio::buffer(input_.data() + input_end_, input_.size() - input_end_),
                                                   asio::redirect_error(asio::use_awaitable, error));
  } while (!error && !take_frame(frame));
  co_return classify(error);
}

asio::awaitable<Connection::Result> Connection::send_data(const Bytes& body, std::chrono::milliseconds limit) {
  if (cancelled_) co_return Result{Outcome::Cancelled, {}};
  const auto length = static_cast<std::uint8_t>(body.size());
  const std::array<asio::const_buffer, 2> framed{asio::buffer(&length, 1), asio::buffer(body)};
  const Limited limited(*this, limit);
  std::error_code error;
  co_await asio::async_write(socket_, framed, asio::redirect_error(asio::use_awaitable, error));
  co_return classify(error);
}

asio::awaitable<bool> Connection::pause(std::chrono::milliseconds duration) {
  if (cancelled_) co_return false;
  pause_.expires_after(duration);
  std::error_code ec;
  co_await pause_.async_wait(asio::redirect_error(asio::use_awaitable, ec));
  co_return !cancelled_;
}

bool Connection::peer_closed() {
  if (input_begin_ != input_end_) return false;
  std::uint8_t byte = 0;
  return ::recv(socket_.native_handle(), &byte, 1, MSG_PEEK | MSG_DONTWAIT) == 0;
}

void Connection::cancel() {
  cancelled_ = true;
  std::error_code ignored;
  socket_.cancel(ignored);
  pause_.cancel();
  watchdog_.cancel();
}

void Connection::close() {
  std::error_code ignored;
  socket_.shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
  socket_.close(ignored);
  pause_.cancel();
  watchdog_.cancel();
}

}  // namespace kestrin
