// The device listener's accept loop and the bounded set of connections waiting for their first frame: when it
// is full, a newcomer is still taken, and the oldest waiting connection of the address holding the most waiting
// connections is closed for it, so that one address cannot crowd out the others.
#include "server/link/Admission.hpp"

#include <algorithm>
#include <utility>

namespace kestrin {
namespace {

// The address with the most entries in a count map, and its count.
std::pair<std::string, std::size_t> most(const std::map<std::string, std::size_t>& counts) {
  const auto top = std::max_element(counts.begin(), counts.end(),
                                    [](const auto& a, const auto& b) { return a.second < b.second; });
  if (top == counts.end()) return {};
  return {top->first, top->second};
}

}  // namespace

Admission::Admission(asio::ip::tcp::acceptor& acceptor, Limits limits, Serve serve,
                     std::shared_ptr<spdlog::logger> log)
    : acceptor_(acceptor),
      limits_(limits),
      serve_(std::move(serve)),
      log_(std::move(log)),
      room_(acceptor.get_executor()) {}

// The acceptor gets one turn per pass of the loop over every ready connection, and under load a pass lasts as
// long as the admitted devices take: a fixed number of accepts per turn would leave a reconnecting fleet in the
// backlog for minutes. So each turn takes every connection in the backlog that can be taken; the rest wait in
// the backlog until admissions free slots or the oldest waiting connections have waited out the grace.
asio::awaitable<void> Admission::accept_loop() {
  while (acceptor_.is_open()) {
    if (!can_take()) {
      co_await wait_for_room();
      continue;
    }
    std::error_code error;
    auto socket = co_await acceptor_.async_accept(asio::redirect_error(asio::use_awaitable, error));
    if (!error) {
      take(std::move(socket));
      take_backlog();
      report_turn();
    } else if (error != asio::error::operation_aborted) {
      // Out of descriptors (or another passing failure): pause so the loop does not spin on it.
      SPDLOG_LOGGER_ERROR(log_, "Accept failed: {}", error.message());
      asio::steady_timer pause(acceptor_.get_executor(), std::chrono::milliseconds(100));
      co_await pause.async_wait(asio::redirect_error(asio::use_awaitable, error));
    }
  }
}

Admission::Queue* Admission::crowded() {
  const auto top = std::max_element(waiting_.begin(), waiting_.end(),
                                    [](const auto& a, const auto& b) { return a.second.size() < b.second.size(); });
  return top == waiting_.end() ? nullptr : &top->second;
}

bool Admission::can_take() {
  if (waiting_count_ < limits_.waiting) return true;
  const Queue* queue = crowded();
  return queue != nullptr && Clock::now() - queue->front().since >= limits_.grace;
}

asio::awaitable<void> Admission::wait_for_room() {
  const Queue* queue = crowded();
  room_.expires_at(queue != nullptr ? queue->front().since + limits_.grace : Clock::time_point::max());
  std::error_code ignored;
  co_await room_.async_wait(asio::redirect_error(asio::use_awaitable, ignored));
}

// A failure here is met again by async_accept.
void Admission::take_backlog() {
  while (can_take()) {
    std::error_code error;
    asio::ip::tcp::socket socket(acceptor_.get_executor());
    acceptor_.accept(socket, error);
    if (error) return;
    take(std::move(socket));
  }
}

void Admission::take(asio::ip::tcp::socket socket) {
  auto connection = std::make_shared<Connection>(std::move(socket));
  if (waiting_count_ >= limits_.waiting) make_room();
  waiting_[connection->address()].push_back({connection, Clock::now()});
  ++waiting_count_;
  serve_(connection);
}

void Admission::make_room() {
  Queue* queue = crowded();
  const auto closed = std::move(queue->front().connection);
  queue->pop_front();
  --waiting_count_;
  ++closed_[closed->address()];
  ++closed_count_;
  if (queue->empty()) waiting_.erase(closed->address());
  SPDLOG_LOGGER_DEBUG(log_, "{} | Closed while waiting for admission, to make room for a new connection",
                      closed->peer());
  closed->cancel();
}

void Admission::report_turn() {
  if (closed_count_ == 0 || std::exchange(warned_, true)) return;
  const auto [address, count] = most(closed_);
  SPDLOG_LOGGER_WARN(log_,
                     "{} connections are waiting for admission; closed {} of the oldest to make room for new ones, "
                     "{} of them from {}",
                     waiting_count_, closed_count_, count, address);
}

// The burst ends once half the slots are free again, so a steady flood logs one WARNING, not one per turn.
void Admission::ended(const Connection& connection) {
  const auto queue = waiting_.find(connection.address());
  if (queue == waiting_.end()) return;  // closed to make room: it was counted out then
  const auto entry = std::find_if(queue->second.begin(), queue->second.end(),
                                  [&](const Waiting& waiting) { return waiting.connection.get() == &connection; });
  if (entry == queue->second.end()) return;
  queue->second.erase(entry);
  if (queue->second.empty()) waiting_.erase(queue);
  --waiting_count_;
  room_.cancel();
  if (closed_count_ > 0 && waiting_count_ <= limits_.waiting / 2) {
    const auto [address, count] = most(closed_);
    SPDLOG_LOGGER_INFO(log_, "Connections are taken without closing others again ({} waiting for admission); "
                             "{} were closed in all, {} of them from {}",
                       waiting_count_, closed_count_, count, address);
    closed_.clear();
    closed_count_ = 0;
    warned_ = false;
  }
}

void Admission::stop() { room_.cancel(); }

}  // namespace kestrin
