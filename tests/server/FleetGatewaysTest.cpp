// Two gateways on one PostgreSQL database: the newest link of a device wins wherever it is, a command or a cancel
// sent through one gateway reaches the device on the other, operator messages and journal changes cross over, one
// gateway leads the fleet-wide duties at a time, and the links of a gateway that is gone end.
#include <algorithm>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "server/admin/AdminRequests.hpp"
#include "server/fleet/DeviceLinks.hpp"
#include "support/FakeDevice.hpp"
#include "support/LogCapture.hpp"
#include "support/TestService.hpp"
#include "support/Wait.hpp"

namespace kestrin {
namespace {

using nlohmann::json;
using testing::FakeDevice;
using testing::FreshDatabase;
using testing::TestService;
using testing::wait_until;

const std::string kImei = "350000000000071";

class FleetGateways : public ::testing::Test {
 protected:
  void SetUp() override {
    a = start("gateway-a");
    b = start("gateway-b");
    a->register_device(kImei, "gate");
  }

  std::unique_ptr<TestService> start(const std::string& name) {
    TestService::Options options;
    options.database = database.setting();
    options.gateway = name;
    options.lease_interval = std::chrono::milliseconds(50);
    options.pulse_interval = std::chrono::milliseconds(50);
    return std::make_unique<TestService>(options);
  }

  static json ask(TestService& gateway, const std::string& path, json data = json::object()) {
    data["path"] = path;
    return handler(data, gateway.db(), {"admin", admin::Role::administrator}, gateway.state());
  }

  // A device connected to the gateway, once the gateway holds its link.
  std::unique_ptr<FakeDevice> connect(TestService& gateway, const std::string& name) {
    auto device = std::make_unique<FakeDevice>(gateway.device_port(), kImei);
    device->life_pulse();
    EXPECT_TRUE(device->receive().has_value());
    EXPECT_TRUE(wait_until([&] { return holder() == name; }));
    return device;
  }

  std::optional<std::string> holder() {
    const auto link = fleet::current_link(a->db(), kImei);
    return link ? std::optional(link->gateway) : std::nullopt;
  }

  // LifePulses until one is answered with something other than the idle reply, or the guard runs out.
  static Bytes next_command(FakeDevice& device) {
    Bytes reply{0x00};
    wait_until([&] {
      device.life_pulse();
      reply = device.receive().value_or(Bytes{0xff});
      return reply != Bytes{0x00};
    });
    return reply;
  }

  testing::LogCapture log;  // from before the gateways start
  FreshDatabase database{testing::Engine::PostgreSQL, "fleet"};
  std::unique_ptr<TestService> a;
  std::unique_ptr<TestService> b;
};

TEST_F(FleetGateways, TheNewestLinkWinsAndTheOlderGatewayClosesItsConnection) {
  const auto on_a = connect(*a, "gateway-a");
  const auto on_b = connect(*b, "gateway-b");
  EXPECT_TRUE(on_a->wait_closed());
  // The newer link stays: the older gateway's notice of its own link, read late, does not end it.
  on_b->life_pulse();
  EXPECT_EQ(on_b->receive(), Bytes{0x00});
  EXPECT_EQ(holder(), "gateway-b");
  // The older link's end leaves the device online: the newer one holds it.
  EXPECT_EQ(as_int(a->db().fetchone("SELECT connection FROM devices WHERE IMEI = ?", {kImei})->front()), 1);
  on_b->close();
  EXPECT_TRUE(wait_until([&] { return !holder().has_value(); }));
  EXPECT_EQ(as_int(a->db().fetchone("SELECT connection FROM devices WHERE IMEI = ?", {kImei})->front()), 0);
}

TEST_F(FleetGateways, ACommandSentThroughOneGatewayReachesTheDeviceOnTheOther) {
  const auto device = connect(*b, "gateway-b");
  ask(*a, "devices/" + kImei + "/send_command", {{"command", "06"}});
  EXPECT_EQ(next_command(*device), Bytes{0x06});
  const json history = ask(*a, "devices/" + kImei + "/commands").at("commands_" + kImei);
  EXPECT_EQ(history.at(0).at(3), "sent");
}

TEST_F(FleetGateways, ACommandStoredWhileTheDeviceWasAwayIsSentByTheGatewayThatAdmitsIt) {
  ask(*a, "devices/" + kImei + "/send_command", {{"command", "09"}});
  const auto device = std::make_unique<FakeDevice>(b->device_port(), kImei);
  device->life_pulse();
  EXPECT_EQ(device->receive(), Bytes{0x09});
}

TEST_F(FleetGateways, ACancelThroughOneGatewayTakesTheCommandOutOfTheOthersQueue) {
  // Admitted with nothing queued: the device holds its link on b and sends nothing more for now.
  const auto device = connect(*b, "gateway-b");
  ask(*a, "devices/" + kImei + "/send_command", {{"command", "06"}});
  const json history = ask(*a, "devices/" + kImei + "/commands").at("commands_" + kImei);
  const auto id = history.at(0).at(0).get<std::int64_t>();
  const json cancelled = ask(*a, "devices/" + kImei + "/commands/" + std::to_string(id) + "/cancel");
  EXPECT_TRUE(cancelled.contains("status_msg")) << cancelled.dump();
  // A command stored after the cancel is the next one the device gets: the cancelled one never is.
  ask(*a, "devices/" + kImei + "/send_command", {{"command", "09"}});
  EXPECT_EQ(next_command(*device), Bytes{0x09});
}

TEST_F(FleetGateways, OperatorMessagesAndJournalChangesReachTheOtherGateway) {
  a->state().sessions.deliver({"status_msg", "повідомлення з a"});
  EXPECT_TRUE(wait_until([&] {
    const auto message = b->state().sessions.next_shared_message();
    return message && message->message == "повідомлення з a";
  }));
  const std::string before = b->state().journal.since("").cursor;
  ask(*a, "devices/" + kImei + "/rename", {{"new_name", "brama"}});
  EXPECT_TRUE(wait_until([&] { return !b->state().journal.since(before).rows.empty(); }));
}

TEST_F(FleetGateways, TheConsolesOfOneGatewaySeeTheLifePulsesOfDevicesOnTheOther) {
  const std::int64_t row = as_int(a->db().fetchone("SELECT row_id FROM devices WHERE IMEI = ?", {kImei})->front());
  const auto changed_since = [&](const std::string& cursor) {
    const auto since = b->state().journal.since(cursor);
    return std::find(since.rows.begin(), since.rows.end(), row) != since.rows.end();
  };
  const std::string before_link = b->state().journal.since("").cursor;
  const auto device = connect(*a, "gateway-a");
  ASSERT_TRUE(wait_until([&] { return changed_since(before_link); }));
  const std::string linked = b->state().journal.since("").cursor;
  device->life_pulse(13, 2);
  ASSERT_EQ(device->receive(), Bytes{0x00});
  EXPECT_TRUE(wait_until([&] { return changed_since(linked); }));
}

TEST_F(FleetGateways, TheLinksOfAGatewayThatIsGoneEndUnderTheLease) {
  a->db().execute_transaction(fleet::claim_statements(
      as_int(a->db().fetchone("SELECT row_id FROM devices WHERE IMEI = ?", {kImei})->front()), kImei,
      {"gateway-gone", 1}, "2026-12-18 10:00:00"));
  EXPECT_TRUE(wait_until([&] { return !holder().has_value(); }));
  EXPECT_EQ(as_int(a->db().fetchone("SELECT connection FROM devices WHERE IMEI = ?", {kImei})->front()), 0);
}

TEST_F(FleetGateways, OneGatewayLeadsAndAnotherTakesOverWhenItStops) {
  const auto leads = [&](const std::string& name) {
    return log.contains(spdlog::level::info, "Gateway '" + name + "' takes the fleet-wide duties");
  };
  ASSERT_TRUE(wait_until([&] { return leads("gateway-a") || leads("gateway-b"); }));
  const bool a_leads = leads("gateway-a");
  (a_leads ? a : b)->stop();
  EXPECT_TRUE(wait_until([&] { return leads(a_leads ? "gateway-b" : "gateway-a"); }));
}

TEST_F(FleetGateways, ASecondGatewayOfTheSameNameDoesNotStart) {
  EXPECT_THROW(start("gateway-a"), std::exception);
}

}  // namespace
}  // namespace kestrin
