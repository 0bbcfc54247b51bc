// The admin channel client: one blocking request/response exchange with the service on 127.0.0.1.
#pragma once
#include <chrono>
#include <mutex>

#include <nlohmann/json.hpp>

#include "common/Bytes.hpp"
#include "common/ipc/Transport.hpp"

namespace asio {
class io_context;
}

namespace kestrin::ipc {

// Generous: a request may wait for the database while devices are being served.
inline constexpr Duration kClientTimeLimit = std::chrono::seconds(120);

// Connects, authenticates with the channel key, sends the request mapping and returns the response mapping.
// Blocks the calling thread (safe from any thread: each call runs its own event loop).
// Throws ConnectionRefused, AuthenticationFailed, ConnectionLost (ended or silent before a complete response)
// or ProtocolError.
nlohmann::json request(unsigned short port, const Bytes& key, const nlohmann::json& request_mapping,
                       Duration limit = kClientTimeLimit);

// Ends a blocking request from another thread: a request held open by the service (a long poll) need not run out
// its time when its client stops.
class Interrupt {
 public:
  // Ends the request in progress, and every later one until reset(), with Interrupted. Safe from any thread.
  void fire();
  void reset();

 private:
  friend nlohmann::json request(unsigned short, const Bytes&, const nlohmann::json&, Duration, Interrupt&);
  // Notes the request's io_context while it runs; false when the interrupt has already fired.
  bool enter(asio::io_context* running);
  void leave();

  std::mutex mutex_;
  asio::io_context* running_ = nullptr;
  bool fired_ = false;
};

// request() that `interrupt` can end; throws Interrupted when it does, else as request().
nlohmann::json request(unsigned short port, const Bytes& key, const nlohmann::json& request_mapping, Duration limit,
                       Interrupt& interrupt);

}  // namespace kestrin::ipc
