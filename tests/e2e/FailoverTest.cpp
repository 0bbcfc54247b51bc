// Two real gateways on one PostgreSQL database: killed, one hands its simulated devices and all it acknowledged to the
// other, which serves and shows them at once; a device's newer link on one gateway ends its older one on the other.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <chrono>
#include <csignal>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

#include "TwoGateways.hpp"
#include "common/Bytes.hpp"
#include "common/Common.hpp"
#include "common/User.hpp"
#include "common/ipc/ClientId.hpp"
#include "support/FakeDevice.hpp"
#include "support/TestUsers.hpp"
#include "support/Wait.hpp"

namespace kestrin::e2e::failover {
namespace {

using nlohmann::json;
using testing::wait_until;

constexpr int kFleet = 200;

// Column positions of the rows the admin channel sends.
namespace device_col {
constexpr int imei = 1, name = 2, connection = 3;
}
namespace user_col {
constexpr int user_id = 1, action = 13, status = 14;
}
namespace command_col {
constexpr int code = 1, status = 3, result = 5;
}
namespace audit_col {
constexpr int path = 3, outcome = 5;
}

// One admin request as a client of its own: the answer is whole, never cut to {} as unchanged since an earlier one.
json ask(E2eService& gateway, json request) {
  request["client"] = ipc::new_client_id();
  return gateway.request(request);
}

// How many devices of a device list (an array of rows, or an object of rows) are online.
int online(const json& rows) {
  int count = 0;
  for (const auto& row : rows) count += row.at(device_col::connection) == 1 ? 1 : 0;
  return count;
}

// The device's row of a device list; null when it is not listed.
json device_row(const json& rows, const std::string& imei) {
  for (const auto& row : rows)
    if (row.at(device_col::imei) == imei) return row;
  return nullptr;
}

// Holds a child process still for its lifetime (SIGSTOP, then SIGCONT): it sends and answers nothing meanwhile.
class Paused {
 public:
  explicit Paused(pid_t pid) : pid_(pid) {
    int status = 0;
    if (::kill(pid_, SIGSTOP) != 0 || ::waitpid(pid_, &status, WUNTRACED) != pid_ || !WIFSTOPPED(status))
      throw std::runtime_error("the process could not be stopped");
  }
  ~Paused() { ::kill(pid_, SIGCONT); }
  Paused(const Paused&) = delete;
  Paused& operator=(const Paused&) = delete;

 private:
  pid_t pid_;
};

// A console following one gateway's `changes`: its view of the devices, by IMEI.
class Console {
 public:
  explicit Console(E2eService& gateway) : gateway_(gateway) {}

  // One round of the long poll (at most `wait` seconds), applied to the view.
  void follow(int wait) {
    json request{{"path", "changes"}, {"client", "failover-console"}, {"wait", wait}};
    if (!cursor_.empty()) request["cursor"] = cursor_;
    const json answer = gateway_.request(request);
    if (answer.value("full", false)) devices_ = json::object();
    for (const char* key : {"deviceList", "devices"}) {
      for (const auto& row : answer.value(key, json::array()))
        devices_[row.at(device_col::imei).get<std::string>()] = row;
    }
    for (const auto& imei : answer.value("removed", json::array())) devices_.erase(imei.get<std::string>());
    cursor_ = answer.at("cursor");
  }

  const json& devices() const { return devices_; }

 private:
  E2eService& gateway_;
  std::string cursor_;
  json devices_ = json::object();
};

class FailoverTest : public TwoGateways {
 protected:
  FailoverTest() : TwoGateways("failover") {}

  // The fleet registered through a, each device starting on a or b by its number and moving to the other when its
  // link is lost.
  void start_fleet() {
    TwoGateways::start_fleet(loopback(a->device_port()) + "," + loopback(b->device_port()), kFleet);
  }

  // The lowest IMEI whose link the gateway holds.
  std::string first_held_by(const std::string& gateway) {
    return as_text(links.fetchone("SELECT MIN(imei) FROM device_links WHERE gateway = ?", {gateway})->at(0));
  }

  static void send_command(E2eService& gateway, const std::string& imei, const std::string& code) {
    const json answer = gateway.request({{"path", "devices/" + imei + "/send_command"}, {"command", code}});
    EXPECT_TRUE(answer.contains("status_msg")) << answer.dump();
  }

  // The newest row of command `code` in the device's history as the gateway answers it; null when there is none.
  static json command(E2eService& gateway, const std::string& imei, const std::string& code) {
    const json answer = ask(gateway, {{"path", "devices/" + imei + "/commands"}});
    for (const auto& row : answer.at("commands_" + imei))
      if (row.at(command_col::code) == code) return row;
    return nullptr;
  }

  static bool command_done(E2eService& gateway, const std::string& imei, const std::string& code) {
    const json row = command(gateway, imei, code);
    return !row.is_null() && row.at(command_col::status) == "done";
  }

  // The user as the gateway answers it, from the device's users; null when the device has no such user.
  static json user_row(const json& answer, const std::string& imei, int user_id) {
    for (const auto& row : answer.at("users_" + imei))
      if (row.at(user_col::user_id) == user_id) return row;
    return nullptr;
  }

  // Adds the user through the gateway, whose answer shows it stored, to be sent.
  static void add_user(E2eService& gateway, const std::string& imei, int user_id) {
    json request = testing::user_request(user_id, "05012345" + std::to_string(10 + user_id));
    request["path"] = "devices/" + imei + "/add_user";
    const json row = user_row(ask(gateway, request), imei, user_id);
    ASSERT_FALSE(row.is_null());
    EXPECT_EQ(row.at(user_col::status), static_cast<int>(Status::NEW));
  }

  // Whether the device has confirmed the user, as the gateway answers it.
  static bool user_confirmed(E2eService& gateway, const std::string& imei, int user_id) {
    const json row = user_row(ask(gateway, {{"path", "devices/" + imei}}), imei, user_id);
    return !row.is_null() && row.at(user_col::action) == static_cast<int>(Actions::OK) &&
           row.at(user_col::status) == static_cast<int>(Status::DONE);
  }

  static bool audited(E2eService& gateway, const std::string& imei, const std::string& path) {
    const json answer = ask(gateway, {{"path", "audit"}, {"imei", imei}});
    for (const auto& row : answer.at("audit"))
      if (row.at(audit_col::path) == path && row.at(audit_col::outcome) == "done") return true;
    return false;
  }
};

TEST_F(FailoverTest, AKilledGatewaysDevicesAndWhatItAcknowledgedAreServedByTheOther) {
  start_fleet();
  ASSERT_TRUE(wait_until([&] { return linked() == kFleet; }, patience)) << linked();
  ASSERT_EQ(links_per_gateway(), (Holders{{"gateway-a", kFleet / 2}, {"gateway-b", kFleet / 2}}));

  // Through a, for a device that b holds.
  const std::string on_b = first_held_by("gateway-b");
  const auto sent = Clock::now();
  send_command(*a, on_b, "09");
  ASSERT_TRUE(wait_until([&] { return command_done(*a, on_b, "09"); }, patience)) << command(*a, on_b, "09");
  measured("command_a_to_b_ms", "a command through A done by a device on B", sent);
  EXPECT_EQ(command(*b, on_b, "09").at(command_col::result), "Баланс пристрою " + on_b + ": 12.5 грн.");
  add_user(*a, on_b, 5);
  EXPECT_TRUE(wait_until([&] { return user_confirmed(*a, on_b, 5); }, patience));

  // A console on b follows the fleet from before the kill.
  Console console(*b);
  console.follow(0);
  EXPECT_EQ(online(console.devices()), kFleet);

  // Acknowledged by a for a device it holds, with the simulator held still until a is dead: the device cannot have
  // taken the command or the user from a.
  const std::string on_a = first_held_by("gateway-a");
  Clock::time_point killed;
  {
    const Paused paused(devsim->pid());
    send_command(*a, on_a, "05");
    add_user(*a, on_a, 6);
    const json renamed = a->request({{"path", "devices/" + on_a + "/rename"}, {"new_name", "brama"}});
    EXPECT_EQ(device_row(renamed.at("deviceList"), on_a).at(device_col::name), "brama");
    killed = Clock::now();
    EXPECT_EQ(a->kill(), 128 + SIGKILL);
  }

  ASSERT_TRUE(wait_until([&] { return links_per_gateway() == Holders{{"gateway-b", kFleet}}; }, patience))
      << ::testing::PrintToString(links_per_gateway());
  measured("devices_on_b_ms", "devices on B", killed);
  ASSERT_TRUE(wait_until([&] { return leads(*b, "gateway-b"); }, patience));
  measured("duties_on_b_ms", "fleet-wide duties on B", killed);

  EXPECT_TRUE(wait_until([&] { return command_done(*b, on_a, "05"); }, patience));
  EXPECT_EQ(command(*b, on_a, "05").at(command_col::result), "Версія прошивки пристрою '" + on_a + "': 020501");
  EXPECT_TRUE(wait_until([&] { return user_confirmed(*b, on_a, 6); }, patience));
  EXPECT_TRUE(audited(*b, on_a, "devices/" + on_a + "/rename"));
  EXPECT_EQ(online(b->request({{"path", "devices"}}).at("deviceList")), kFleet);
  EXPECT_TRUE(wait_until(
      [&] {
        console.follow(1);
        return device_row(console.devices(), on_a).at(device_col::name) == "brama";
      },
      patience));
  EXPECT_EQ(online(console.devices()), kFleet);
}

// The device links again through b while a still holds its older link: a ends its connection, and the device stays
// online, held by b.
TEST_F(FailoverTest, ANewerLinkThroughTheOtherGatewayEndsTheOlderConnection) {
  const std::string imei = base_imei;
  a->request({{"path", "devices/" + imei + "/create"}, {"name", "gate"}});
  testing::FakeDevice older(a->device_port(), imei);
  ASSERT_TRUE(older.answer_list_read());
  EXPECT_EQ(links_per_gateway(), (Holders{{"gateway-a", 1}}));

  testing::FakeDevice newer(b->device_port(), imei);
  newer.life_pulse();
  EXPECT_EQ(newer.receive(), Bytes{0x00});
  EXPECT_TRUE(older.wait_closed());
  EXPECT_EQ(links_per_gateway(), (Holders{{"gateway-b", 1}}));
  EXPECT_EQ(online(b->request({{"path", "devices"}}).at("deviceList")), 1);
  EXPECT_NE(a->log().find(imei + " | A newer link on another gateway holds the device"), std::string::npos);
}

}  // namespace
}  // namespace kestrin::e2e::failover
