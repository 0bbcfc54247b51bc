// Admission: takes device connections from the listener into the set of those waiting for their first frame,
// bounded so that a flood of silent connections cannot take the descriptors that admitted devices need.
#pragma once
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include <asio.hpp>
#include <spdlog/spdlog.h>

#include "server/Connection.hpp"

namespace kestrin {

class Admission {
 public:
  struct Limits {
    // Connections that may wait for admission at once (each may hold a descriptor until its first frame).
    std::size_t waiting = 1024;
    // While every slot is taken, new connections wait in the backlog; only when no admission has ended for this
    // long (the waiting connections are silent) are the waiting ones refused.
    std::chrono::milliseconds grace{1000};
  };
  // Starts the connection task of a connection taken in, on the loop thread; its admission ends with ended().
  using Serve = std::function<void(const std::shared_ptr<Connection>&)>;

  Admission(asio::ip::tcp::acceptor& acceptor, Limits limits, Serve serve, std::shared_ptr<spdlog::logger> log);

  // Accepts connections until the acceptor is closed.
  asio::awaitable<void> accept_loop();
  // The connection's admission has ended (admitted or not): its slot is free again.
  void ended(const Connection& connection);
  // Ends a wait for a free slot (the loop ends once the acceptor is closed).
  void stop();

 private:
  bool has_room() const { return waiting_ < limits_.waiting; }
  // With every slot taken: true when the backlog is to be taken anyway (none has come free within the grace).
  asio::awaitable<bool> wait_for_room();
  // Takes connections from the backlog without waiting: while there is room, or every one when `all`.
  void take_backlog(bool all);
  void take(asio::ip::tcp::socket socket);

  asio::ip::tcp::acceptor& acceptor_;
  Limits limits_;
  Serve serve_;
  std::shared_ptr<spdlog::logger> log_;
  std::size_t waiting_ = 0;
  asio::steady_timer slot_freed_;  // cancelled whenever an admission ends
  bool refusing_ = false;          // the limit has been reached and not yet left
};

}  // namespace kestrin
