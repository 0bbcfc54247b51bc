// Admission: takes device connections from the listener into the set of those waiting for their first frame,
// bounded so that a flood of silent connections cannot take the descriptors that admitted devices need, nor keep
// the devices out.
#pragma once
#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include <asio.hpp>
#include <spdlog/spdlog.h>

#include "server/link/Connection.hpp"

namespace kestrin {

class Admission {
 public:
  struct Limits {
    // Connections that may wait for their first frame at once (each holds a descriptor meanwhile).
    std::size_t waiting = 1024;
    // A waiting connection at least this old may be closed to make room for a newcomer. A device sends its first
    // frame at once, so one that has waited this long is silent; younger ones are left alone, so that the
    // connections of a reconnecting fleet, which the service has not read yet, are not closed for one another.
    // A connection stops waiting as soon as its first frame is read, so a short grace suffices: under a flood the
    // backlog drains by about `waiting` connections per grace, and a device queued behind the flood waits that.
    std::chrono::milliseconds grace{250};
  };
  // Starts the connection task of a connection taken in, on the loop thread; its admission ends with ended().
  using Serve = std::function<void(const std::shared_ptr<Connection>&)>;

  Admission(asio::ip::tcp::acceptor& acceptor, Limits limits, Serve serve, std::shared_ptr<spdlog::logger> log);

  // Accepts connections until the acceptor is closed.
  asio::awaitable<void> accept_loop();
  // The connection no longer waits for its first frame (it has sent it, or its admission has ended); a second call
  // does nothing.
  void ended(const Connection& connection);
  // Ends a wait for room (the loop ends once the acceptor is closed).
  void stop();

 private:
  using Clock = std::chrono::steady_clock;
  struct Waiting {
    std::shared_ptr<Connection> connection;
    Clock::time_point since;
  };
  using Queue = std::deque<Waiting>;

  // The waiting connections of the address that holds the most of them (its oldest first); null when none wait.
  Queue* crowded();
  // A newcomer can be taken: a slot is free, or the oldest connection of the most crowded address may be closed.
  bool can_take();
  // Waits until a slot comes free or room can be made.
  asio::awaitable<void> wait_for_room();
  // Takes the connections in the backlog while they can be taken, without waiting.
  void take_backlog();
  void take(asio::ip::tcp::socket socket);
  // Closes the oldest waiting connection of the most crowded address.
  void make_room();
  // After an accept turn: one WARNING for the first turn of a burst that closed connections.
  void report_turn();

  asio::ip::tcp::acceptor& acceptor_;
  Limits limits_;
  Serve serve_;
  std::shared_ptr<spdlog::logger> log_;
  std::map<std::string, Queue> waiting_;  // by source address, oldest first
  std::size_t waiting_count_ = 0;
  asio::steady_timer room_;  // cancelled whenever a connection stops waiting
  // The burst: from the first connection closed to make room until half the slots are free again.
  std::map<std::string, std::size_t> closed_;  // by source address
  std::size_t closed_count_ = 0;
  bool warned_ = false;
};

}  // namespace kestrin
