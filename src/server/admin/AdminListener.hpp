// One admin channel listener on 127.0.0.1: one authenticated connection at a time, one request and one response.
#pragma once
#include <chrono>
#include <cstddef>
#include <stop_token>
#include <string>

#include <asio/awaitable.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>

#include "common/Bytes.hpp"
#include "common/ipc/Frame.hpp"
#include "common/ipc/Transport.hpp"
#include "server/db/SQLiteConn.hpp"
#include "server/admin/FailedLogins.hpp"

namespace kestrin::admin {

// The limit on every read and write of a connection; silence counts as the peer closing early.
inline constexpr ipc::Duration kConnectionTimeLimit = std::chrono::seconds(10);

class AdminListener {
 public:
  // Listens on 127.0.0.1:port (0 = an ephemeral port) with a backlog of one and every response cache empty.
  // "admin" logs in with admin_key; every other enabled account with its stored key, read at each connection.
  // A response longer than frame_limit is answered with an error message for the operator instead.
  // Throws asio::system_error when the port cannot be taken.
  AdminListener(Bytes admin_key, SQLiteConnClass& db, unsigned short port,
                ipc::Duration time_limit = kConnectionTimeLimit, std::size_t frame_limit = ipc::kMaxFrameLength);

  unsigned short port() const;

  // Accepts and serves one connection. Returns after a served request and after the outcomes that go on with
  // the next connection: a failed authentication, a peer that closes or falls silent before a complete
  // message, anything before authentication. Throws for what ends the listener: a handler failure, a reset
  // or malformed request from an authenticated peer, a failed response write, an accept failure.
  void serve_one_connection();

  // Serves connections until the stop is requested (returns) or a failure ends the listener (throws).
  void run(std::stop_token stop);

 private:
  asio::awaitable<void> serve_connection();
  void record_failed_login(const asio::ip::tcp::socket& socket);
  std::string response_frame(const std::string& client, nlohmann::json response);
  asio::awaitable<void> serve_forever();
  void run_until_done(asio::awaitable<void> work);

  asio::io_context io_;
  asio::ip::tcp::acceptor acceptor_;
  Bytes admin_key_;
  SQLiteConnClass& db_;
  ipc::Duration time_limit_;
  std::size_t frame_limit_;
  FailedLogins failed_logins_;
};

}  // namespace kestrin::admin
