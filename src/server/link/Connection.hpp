// One accepted device stream: buffered frame reads and writes under a time limit, and cancellation from the loop.
#pragma once
#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <system_error>

#include <asio.hpp>

#include "common/Bytes.hpp"

namespace kestrin {

class Connection : public std::enable_shared_from_this<Connection> {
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

  // One frame: the length byte, then that many bytes (an idle frame is the single byte 0). Whatever the stream
  // holds beyond it is kept for the next call.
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
  using Clock = asio::steady_timer::clock_type;
  class Limited;

  // Moves a whole buffered frame into `frame`; false when the buffer holds none yet.
  bool take_frame(Bytes& frame);
  void watch(Clock::time_point due);
  void on_watchdog(std::error_code error);
  Result classify(std::error_code error) const;

  asio::ip::tcp::socket socket_;
  asio::steady_timer pause_;
  std::string address_;
  std::string peer_;
  bool cancelled_ = false;
  // Received bytes not yet taken as frames: [begin, end) of the buffer. Twice the longest frame, so that a partial
  // frame moved to the front always leaves room for the rest of it.
  std::array<std::uint8_t, 512> input_{};
  std::size_t input_begin_ = 0;
  std::size_t input_end_ = 0;
  // The time limit of the pending read or write. One watchdog timer per connection, armed when an operation begins
  // and none is armed, checks the deadline when it fires and waits again for a later one; an operation only notes
  // its deadline, so a frame costs no timer of its own.
  asio::steady_timer watchdog_;
  bool watchdog_armed_ = false;
  bool pending_ = false;
  bool timed_out_ = false;
  Clock::time_point due_;
};

}  // namespace kestrin
