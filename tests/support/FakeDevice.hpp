// A blocking loopback client that speaks the device link like a TRAVIK device.
#pragma once
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "common/Bytes.hpp"

namespace kestrin::testing {

class FakeDevice {
 public:
  // Connects to 127.0.0.1:port from the loopback address `source` (e.g. "127.0.0.2"); throws std::system_error
  // when it cannot.
  FakeDevice(unsigned short port, std::string imei, const char* source = "127.0.0.1");
  ~FakeDevice();
  FakeDevice(const FakeDevice&) = delete;
  FakeDevice& operator=(const FakeDevice&) = delete;

  const std::string& imei() const { return imei_; }

  // One frame of this device's IMEI (common/DeviceFrame.hpp).
  void send(std::uint8_t mode, const Bytes& payload = {});
  void send_hex(std::uint8_t mode, const std::string& payload_hex);
  // Bytes exactly as given (frames of any shape, or parts of one).
  void send_raw(const Bytes& bytes);
  // Mode 00 with the payload volts, 0, tenths.
  void life_pulse(std::uint8_t volts = 12, std::uint8_t tenths = 5);

  // Answers the read of its users that the service starts at a new device's first connection: a LifePulse that
  // gets the DatabaseSync command, the list (user texts of the device link; none by default), and the LifePulse
  // after which the service holds it. False when the service did not ask for the list or stopped answering.
  bool answer_list_read(const std::string& records_hex = "");

  // One reply body (without its length byte); nullopt on timeout or when the service closed the link.
  std::optional<Bytes> receive(std::chrono::milliseconds timeout = std::chrono::seconds(20));
  // True once the service has closed the link (replies that come first are read and dropped).
  bool wait_closed(std::chrono::milliseconds timeout = std::chrono::seconds(20));

  void close();
  // Closes with a reset instead of an orderly end of stream.
  void abort();

 private:
  // Reads exactly `size` bytes by the deadline; false on timeout, end of stream or error.
  bool read_exactly(std::uint8_t* data, std::size_t size, std::chrono::steady_clock::time_point deadline);

  int fd_ = -1;
  std::string imei_;
};

}  // namespace kestrin::testing
