// The real service under bad input: many connections send random bytes, cut frames, unknown IMEIs and frames
// of random modes and payloads, then close or reset, while a well-behaved device keeps pulsing on its own link
// and every reply it gets is the right one.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "support/E2eService.hpp"
#include "common/DeviceFrame.hpp"
#include "support/FakeDevice.hpp"

namespace kestrin::e2e {
namespace {

using testing::FakeDevice;

const std::string good_imei = "350000000000021";
const std::string chaos_imei = "350000000000022";  // registered: junk after a good admission reaches TRAVIK
const std::string unknown_imei = "350000000000023";

constexpr int kChaosThreads = 6;
constexpr int kConnectionsPerThread = 40;
constexpr int kLeastPulses = 50;

Bytes random_bytes(std::mt19937& rng, std::size_t most) {
  Bytes bytes(std::uniform_int_distribution<std::size_t>(1, most)(rng));
  for (auto& byte : bytes) byte = static_cast<std::uint8_t>(rng());
  return bytes;
}

// Frames of the chaos device with random modes (a few known ones among them) and random payloads.
void random_frames(FakeDevice& client, std::mt19937& rng) {
  const int frames = std::uniform_int_distribution<int>(1, 6)(rng);
  for (int i = 0; i < frames; ++i) {
    const std::uint8_t mode = rng() % 2 ? static_cast<std::uint8_t>(rng() % 8) : static_cast<std::uint8_t>(rng());
    client.send(mode, random_bytes(rng, 60));
  }
}

// One misbehaving connection; what it sends is drawn from `rng`, and it ends with a reset or a close.
void misbehave(unsigned short port, std::mt19937& rng) {
  FakeDevice client(port, chaos_imei);
  try {
    switch (rng() % 5) {
      case 0:  // bytes that are not frames at all
        client.send_raw(random_bytes(rng, 300));
        break;
      case 1:  // admitted, then junk frames
        client.life_pulse();
        client.receive(std::chrono::seconds(5));
        random_frames(client, rng);
        break;
      case 2:  // a device nobody registered
        client.send_raw(device_frame(unknown_imei, 0x00, {12, 0, 5}));
        break;
      case 3:  // a frame cut short: the length byte promises more than comes
        client.send_raw({200, 0x35, 0x00});
        break;
      default:  // junk frames as the very first frames
        random_frames(client, rng);
        break;
    }
  } catch (const std::system_error&) {
    // The service may close a link that sends junk before all of it is written.
  }
  if (rng() % 2) client.abort();
  else client.close();
}

TEST(RobustnessTest, AWellBehavedDeviceIsServedRightThroughJunkAndAbruptCloses) {
  E2eService service;
  for (const auto& imei : {good_imei, chaos_imei})
    service.request({{"path", "devices/" + imei + "/create"}, {"name", "robustness"}});

  FakeDevice good(service.device_port(), good_imei);
  ASSERT_TRUE(good.answer_list_read()) << "the new device's users are read at its first connection";

  std::atomic<int> running{kChaosThreads};
  std::vector<std::thread> chaos;
  for (int t = 0; t < kChaosThreads; ++t)
    chaos.emplace_back([&, t] {
      std::mt19937 rng(1000 + t);
      for (int i = 0; i < kConnectionsPerThread; ++i) misbehave(service.device_port(), rng);
      --running;
    });

  int pulses = 0, right = 0;
  while (running > 0 || pulses < kLeastPulses) {
    good.life_pulse(12, pulses % 10);
    const auto reply = good.receive();
    ++pulses;
    if (reply == Bytes{0x00}) ++right;
    else ADD_FAILURE() << "pulse " << pulses << " got " << (reply ? to_hex(*reply) : "no reply");
    if (!reply) break;
  }
  for (auto& thread : chaos) thread.join();

  EXPECT_EQ(right, pulses);
  std::printf("%d pulses answered right while %d junk connections came and went\n", right,
              kChaosThreads * kConnectionsPerThread);
  EXPECT_GE(pulses, kLeastPulses);
  const auto devices = service.request({{"path", "devices"}}).at("deviceList");
  const auto row = std::find_if(devices.begin(), devices.end(), [](const auto& r) { return r.at(1) == good_imei; });
  ASSERT_NE(row, devices.end());
  EXPECT_EQ(row->at(3), 1) << row->dump();  // still online
  if (HasFailure()) ADD_FAILURE() << "service output:\n" << service.log();
}

}  // namespace
}  // namespace kestrin::e2e
