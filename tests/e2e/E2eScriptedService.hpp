// The service side of the device link played by a test: accepts a device, reads its frames, sends chosen replies.
#pragma once
#include <chrono>
#include <optional>

#include "common/Bytes.hpp"

namespace kestrin::e2e {

class E2eScriptedService {
 public:
  E2eScriptedService();  // listens on 127.0.0.1, ephemeral port
  ~E2eScriptedService();
  E2eScriptedService(const E2eScriptedService&) = delete;
  E2eScriptedService& operator=(const E2eScriptedService&) = delete;

  unsigned short port() const { return port_; }
  // Waits for the next device connection (closing the current one); false on timeout.
  bool accept(std::chrono::milliseconds timeout = std::chrono::seconds(30));
  // The next whole frame from the device, its length byte included; nullopt on timeout or closed link.
  std::optional<Bytes> read_frame(std::chrono::milliseconds timeout = std::chrono::seconds(30));
  // One reply: the body's length byte, then the body.
  void reply(const Bytes& body);
  void close_link();

 private:
  bool read_exactly(std::uint8_t* data, std::size_t size, std::chrono::steady_clock::time_point deadline);
  int listener_ = -1;
  int link_ = -1;
  unsigned short port_ = 0;
};

}  // namespace kestrin::e2e
