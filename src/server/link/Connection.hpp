// One accepted device stream: framed reads and writes under a time limit, and cancellation from the event loop.
#pragma once
#include <chrono>
#include <memory>
#include <string>
#include <system_error>

#include <asio.hpp>

#include "common/Bytes.hpp"

namespace kestrin {

class Connection {
 public:
  enum class Outcome { Done, TimedOut, Cancelled, Closed, Failed };
  struct Result {
    Outcome outcome;
    std::error_code error;
  };

  explicit Connection(asio::ip::tcp::socket socket);

  // "address:port" of the device side.
  const std::string& peer() const { return peer_; }
  // The device side's address alone.
  const std::string& address() const { return address_; }

  // One frame: the length byte, then that many bytes (an idle frame is the single byte 0).
  asio::awaitable<Result> receive_data(Bytes& frame, std::chrono::milliseconds limit);
  // The length byte followed by the body (the caller keeps the body within 255 bytes).
  asio::awaitable<Result> send_data(const Bytes& body, std::chrono::milliseconds limit);
  // Waits `duration`; false when the connection was cancelled meanwhile.
  asio::awaitable<bool> pause(std::chrono::milliseconds duration);

  // True when the peer has closed its side and nothing more is buffered.
  bool peer_closed();

  // Ends whatever the connection task waits for; safe after the task has ended.
  void cancel();
  bool cancelled() const { return cancelled_; }
  void close();

 private:
  template <typename Operation>
  asio::awaitable<Result> limited(std::chrono::milliseconds limit, Operation operation);
  Result classify(std::error_code error) const;

  asio::ip::tcp::socket socket_;
  asio::steady_timer pause_;
  std::string address_;
  std::string peer_;
  bool cancelled_ = false;
};

}  // namespace kestrin
