// PgListener: hears a gateway's PostgreSQL notifications on its event loop, over a connection of its own that it
// keeps up through the server's restarts.
#pragma once
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <asio.hpp>

#include "server/fleet/PgSession.hpp"

namespace kestrin::fleet {

class PgListener {
 public:
  using Handler = std::function<void(const std::string& channel, const std::string& payload)>;

  // Listens on `channels` over a libpq connection of its own, made with `conninfo`. It watches the connection's
  // socket on `executor`'s event loop (no thread of its own), so `on_notify` runs on that loop, once per
  // notification, in the order they were committed. When the connection fails, it reconnects after a growing delay
  // (from 100 ms, doubling, at most 5 s), LISTENs again and then calls `on_resumed` on the loop: notifications sent
  // while it was away are lost, so the owner reloads what it must there. A handler that throws is logged as an
  // ERROR and listening goes on. Destroy it before the executor's io_context.
  PgListener(asio::any_io_executor executor, std::string conninfo, std::vector<std::string> channels,
             Handler on_notify, std::function<void()> on_resumed);
  ~PgListener();  // stops
  PgListener(const PgListener&) = delete;
  PgListener& operator=(const PgListener&) = delete;

  // Connects and LISTENs before it returns (throws DatabaseError with libpq's message, never the connection string,
  // when the first connection fails), then starts watching.
  void start();
  // Stops watching and closes the connection; no handler runs after it returns (call it on the loop's thread, a
  // handler's included, or after the loop stopped). Idempotent.
  void stop();

 private:
  void connect();
  void watch();
  void read();
  void deliver(const PGnotify& note);
  void lost();
  void retry_later();
  void reconnect();
  void close_connection();

  asio::any_io_executor executor_;
  std::string conninfo_;
  std::vector<std::string> channels_;
  Handler on_notify_;
  std::function<void()> on_resumed_;
  PgHandle conn_{nullptr, &PQfinish};
  asio::posix::stream_descriptor socket_;  // the connection's, watched for reading only; libpq closes it
  asio::steady_timer retry_;
  std::chrono::milliseconds delay_;
  // Shared with every handler queued on the loop, which does nothing once it is false; a new one at each start.
  std::shared_ptr<bool> running_;
};

}  // namespace kestrin::fleet
