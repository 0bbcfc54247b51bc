// The device listener's accept loop and the bounded set of connections waiting for their first frame.
#include "server/Admission.hpp"

#include <utility>

namespace kestrin {

Admission::Admission(asio::ip::tcp::acceptor& acceptor, Limits limits, Serve serve,
                     std::shared_ptr<spdlog::logger> log)
    : acceptor_(acceptor),
      limits_(limits),
      serve_(std::move(serve)),
      log_(std::move(log)),
      slot_freed_(acceptor.get_executor()) {}

// The acceptor gets one turn per pass of the loop over every ready connection, and under load a pass lasts as
// long as the admitted devices take: a fixed number of accepts per turn would leave a reconnecting fleet in the
// backlog for minutes. So each turn takes every waiting connection that a slot is free for; once the slots are
// taken, the rest wait in the backlog (rather than being refused, as a reconnecting fleet would be) until
// admissions free slots, or are refused when none has come free within the grace.
asio::awaitable<void> Admission::accept_loop() {
  while (acceptor_.is_open()) {
    if (!has_room()) {
      if (co_await wait_for_room()) take_backlog(true);
      continue;
    }
    std::error_code error;
    auto socket = co_await acceptor_.async_accept(asio::redirect_error(asio::use_awaitable, error));
    if (!error) {
      take(std::move(socket));
      take_backlog(false);
    } else if (error != asio::error::operation_aborted) {
      // Out of descriptors (or another passing failure): pause so the loop does not spin on it.
      SPDLOG_LOGGER_ERROR(log_, "Accept failed: {}", error.message());
      asio::steady_timer pause(acceptor_.get_executor(), std::chrono::milliseconds(100));
      co_await pause.async_wait(asio::redirect_error(asio::use_awaitable, error));
    }
  }
}

asio::awaitable<bool> Admission::wait_for_room() {
  slot_freed_.expires_after(limits_.grace);
  std::error_code error;
  co_await slot_freed_.async_wait(asio::redirect_error(asio::use_awaitable, error));
  co_return !error && acceptor_.is_open() && !has_room();
}

// A failure here is met again by async_accept.
void Admission::take_backlog(bool all) {
  while (all || has_room()) {
    std::error_code error;
    asio::ip::tcp::socket socket(acceptor_.get_executor());
    acceptor_.accept(socket, error);
    if (error) return;
    take(std::move(socket));
  }
}

// Beyond the limit the newcomer is closed at once, with one WARNING per burst.
void Admission::take(asio::ip::tcp::socket socket) {
  auto connection = std::make_shared<Connection>(std::move(socket));
  if (!has_room()) {
    if (!std::exchange(refusing_, true))
      SPDLOG_LOGGER_WARN(log_, "{} connections are waiting for admission; new connections are refused (first: {})",
                         waiting_, connection->peer());
    connection->close();
    return;
  }
  ++waiting_;
  serve_(connection);
}

// Refusing ends once half the slots are free again, so a steady flood logs one WARNING, not one per slot.
void Admission::ended(const Connection&) {
  --waiting_;
  slot_freed_.cancel();
  if (refusing_ && waiting_ <= limits_.waiting / 2) {
    refusing_ = false;
    SPDLOG_LOGGER_INFO(log_, "Connections are accepted again ({} waiting for admission)", waiting_);
  }
}

void Admission::stop() { slot_freed_.cancel(); }

}  // namespace kestrin
