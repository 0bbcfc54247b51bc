// Helpers shared by the command, event and device error tests: user rows, event texts, queue and slot setup.
#pragma once
#include <algorithm>
#include <optional>
#include <string>

#include "common/Common.hpp"
#include "common/User.hpp"
#include "device/DeviceFixture.hpp"
#include "support/LogCapture.hpp"
#include "support/TestUsers.hpp"

namespace kestrin::testing {

// A user with no daily count and LEFT_ATTEMPTS left: what the event reports count down.
inline UserRecord make_user(std::int64_t user_id, const std::string& phone, Actions action, Status status,
                            std::int64_t left_attempts = 0) {
  UserRecord user = test_user(user_id, phone, action, status, 0, 0);
  user.left_attempts = left_attempts;
  return user;
}

inline Command make_command(const std::string& code, int attempt = 3, const std::string& payload = "") {
  return Command{code, payload, attempt};
}

// One event as a device sends it: code, ten phone characters, then YYMMDDhhmmss.
inline std::string event_hex(const std::string& code, const std::string& phone,
                             const std::string& date = "230501120000") {
  return code + phone + date;
}

class ProtocolFixture : public DeviceFixture {
 protected:
  static constexpr const char* kLifePulse = "0c0005";

  Bytes life_pulse() { return process(0x00, kLifePulse); }

  void queue(const Command& command) { state.messenger.append(kImei, command); }

  void set_in_flight(const std::string& command, int attempt = 3) { device->message = make_command(command, attempt); }

  // Every command still waiting in the device's queue, front first (the queue is emptied).
  std::vector<Command> queued() { return queued_in(state.messenger); }
  static std::vector<Command> queued_in(Messenger& messenger) {
    std::vector<Command> out;
    while (messenger.has_message(kImei)) out.push_back(std::get<Command>(*messenger.pop_left(kImei)));
    return out;
  }

  std::string stored_balance() {
    return as_text(db->fetchone("SELECT balance FROM devices WHERE IMEI = ?", {std::string(kImei)})->front());
  }

  std::string imei() const { return kImei; }

  // True when a captured log line holds this text.
  bool logged_containing(const std::string& part) const {
    const auto lines = log.lines();
    return std::ranges::any_of(lines,
                               [&](const LoggedLine& line) { return line.text.find(part) != std::string::npos; });
  }

  LogCapture log;
};

}  // namespace kestrin::testing
