// One simulated TRAVIK device: its user list and the frames it answers to what the service sends it.
#pragma once
#include <chrono>
#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "common/Bytes.hpp"

namespace kestrin::devsim {

using TimePoint = std::chrono::system_clock::time_point;

// Device-link modes a device sends.
namespace mode {
constexpr std::uint8_t life_pulse = 0x00, events = 0x01, balance = 0x02, upload = 0x04, error = 0x05,
                       response = 0x06;
}

// What a frame from the service is: the common reply (0x00 or 0x10 code), a user push, or a command packet.
enum class ReplyKind { ok, error, push, command };
ReplyKind classify(const Bytes& body);

// What the device does about one frame from the service.
struct Reaction {
  std::vector<Bytes> frames;  // frames to send, in order; the service answers each with one reply
  std::string report;         // one line for the operator; empty when there is nothing to tell
};

class SimDevice {
 public:
  static constexpr int max_users = 999;
  // A push record is 11 bytes, an upload record 10; an upload frame carries at most this many records.
  static constexpr std::size_t push_record_size = 11, user_record_size = 10, records_per_upload = 24;
  // Events in one mode 01 frame: 12 bytes each after the 9 header bytes, within 255.
  static constexpr std::size_t events_per_frame = 20;

  SimDevice(std::string imei, std::vector<std::uint8_t> voltage, std::int64_t balance_hundredths, int initial_users);

  const std::string& imei() const { return imei_; }
  // Index -> the user's 10-byte record (index, phone, daily and left attempts, whitelist as BCD nibbles).
  const std::map<int, Bytes>& users() const { return users_; }

  Bytes life_pulse() const;
  // A random access event 01, 02 or 03 (granted and refused for a known phone when there is one).
  Bytes access_event(std::mt19937_64& rng, TimePoint now) const;
  Reaction on_reply(const Bytes& body, TimePoint now);

 private:
  Reaction apply_push(const Bytes& body, TimePoint now);
  Reaction run_command(const Bytes& body, TimePoint now);
  Reaction upload_users(std::string report) const;
  Bytes frame(std::uint8_t mode, const Bytes& payload) const;
  Bytes event_frame(std::uint8_t code, TimePoint now) const;
  Bytes error_frame(std::uint8_t code) const;

  std::string imei_;
  std::vector<std::uint8_t> voltage_;
  std::int64_t balance_hundredths_;
  std::map<int, Bytes> users_;
};

// The 12 bytes of one event: code, 5 phone bytes, BCD local date-time YY MM DD hh mm ss.
Bytes encode_event(std::uint8_t code, const Bytes& phone, TimePoint when);

// The 10-byte record of an initial user: phone = last five IMEI digits then the index, 10 attempts, allowed.
Bytes initial_user_record(const std::string& imei, int index);

}  // namespace kestrin::devsim
