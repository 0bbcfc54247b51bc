// A scripted admin channel service on loopback for the console's tests: it proves the administrator's channel key,
// answers each request with the test's handler and holds each `changes` poll until the test gives it an answer.
#pragma once
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <asio/awaitable.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <nlohmann/json.hpp>

#include "common/Bytes.hpp"

namespace kestrin::console::testing {

class FakeAdminService {
 public:
  using Handler = std::function<nlohmann::json(const nlohmann::json& request)>;

  // Serves the "admin" account of `password`; `handler` answers every request but `changes` (which it answers too
  // when `followsChanges` is false, as a service that does not know the path).
  FakeAdminService(const std::string& password, Handler handler, bool followsChanges = true);
  ~FakeAdminService();
  FakeAdminService(const FakeAdminService&) = delete;
  FakeAdminService& operator=(const FakeAdminService&) = delete;

  unsigned short port() const { return port_; }
  // The answer to the next held (or next) `changes` poll, after those given before.
  void giveChanges(nlohmann::json answer);
  // Every request received so far, in order.
  std::vector<nlohmann::json> requests() const;
  // How many requests of this path have been received.
  int count(const std::string& path) const;

 private:
  void acceptLoop();
  void serve(int descriptor);
  asio::awaitable<void> exchange(asio::ip::tcp::socket& socket);
  nlohmann::json answer(const nlohmann::json& request);
  nlohmann::json nextChanges();

  Handler handler_;
  bool followsChanges_;
  Bytes key_;
  asio::io_context io_;
  asio::ip::tcp::acceptor acceptor_;
  unsigned short port_ = 0;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<nlohmann::json> changes_;
  std::vector<nlohmann::json> requests_;
  bool closing_ = false;
  std::vector<std::thread> connections_;
  std::thread acceptor_thread_;
};

}  // namespace kestrin::console::testing
