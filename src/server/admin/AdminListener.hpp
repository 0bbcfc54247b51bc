// The admin channel listener on 127.0.0.1: every connection its own coroutine with its own deadlines, one request
// and one response each; the handlers run one at a time on the listener's thread.
#pragma once
#include <chrono>
#include <cstddef>
#include <list>
#include <memory>
#include <stop_token>
#include <string>

#include <asio/awaitable.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/steady_timer.hpp>

#include "common/Bytes.hpp"
#include "common/ipc/Frame.hpp"
#include "common/ipc/Transport.hpp"
#include "server/admin/Accounts.hpp"
#include "server/admin/FailedLogins.hpp"
#include "server/db/Database.hpp"
#include "server/host/ServiceState.hpp"

namespace kestrin::admin {

// The limit on reading a request (from when the handshake ends) and on writing its answer.
inline constexpr ipc::Duration kConnectionTimeLimit = std::chrono::seconds(10);
// The limit on each step of the handshake.
inline constexpr ipc::Duration kHandshakeTimeLimit = std::chrono::seconds(5);
// The most connections served at once; beyond it the one idle longest is closed.
inline constexpr std::size_t kMaxConnections = 64;
// `changes` requests with a cursor are answered in rounds at least this far apart, a round within this time of a
// change: a client asking again right after its answer waits for the next round instead of being answered at once.
inline constexpr std::chrono::milliseconds kChangesRound{200};

class AdminListener {
 public:
  // Listens on 127.0.0.1:port (0 = an ephemeral port) with every response cache empty.
  // "admin" logs in with admin_key; every other enabled account with its stored key, read at each connection.
  // A response longer than frame_limit is answered with an error message for the operator instead.
  // Requests are served with the service's state; held `changes` requests wake, in rounds, when its journal records
  // a change or an operator message is delivered to its clients.
  // Throws asio::system_error when the port cannot be taken.
  AdminListener(Bytes admin_key, Database& db, ServiceState& service, unsigned short port,
                ipc::Duration time_limit = kConnectionTimeLimit, std::size_t frame_limit = ipc::kMaxFrameLength);
  ~AdminListener();

  unsigned short port() const;

  // Serves connections until the stop is requested (returns) or the listening socket fails (throws). What goes
  // wrong with one connection or one request ends that connection alone.
  void run(std::stop_token stop);

 private:
  struct Live {
    std::shared_ptr<asio::ip::tcp::socket> socket;
    std::chrono::steady_clock::time_point active;
  };
  struct Waker;

  asio::awaitable<void> accept_forever();
  void make_room();
  asio::awaitable<void> serve_connection(std::list<Live>::iterator live);
  asio::awaitable<void> exchange(asio::ip::tcp::socket& socket, std::list<Live>::iterator live);
  asio::awaitable<nlohmann::json> answer(const nlohmann::json& request, const Account& account);
  void start_round();
  asio::awaitable<void> join_round();
  void record_failed_login(const asio::ip::tcp::socket& socket);
  std::string response_frame(const std::string& client, nlohmann::json response);

  asio::io_context io_;
  asio::ip::tcp::acceptor acceptor_;
  asio::steady_timer changed_;  // never expires: cancelled to wake every held request
  asio::steady_timer round_;    // the next round of answers, when one is due
  bool round_due_ = false;
  std::chrono::steady_clock::time_point last_round_;
  std::shared_ptr<Waker> waker_;
  Bytes admin_key_;
  Database& db_;
  ServiceState& service_;
  ipc::Duration time_limit_;
  std::size_t frame_limit_;
  FailedLogins failed_logins_;
  std::list<Live> live_;
};

}  // namespace kestrin::admin
