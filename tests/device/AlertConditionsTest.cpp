// Alert conditions driven through the device link as a device drives them (LifePulses, balance and error
// reports) and the offline timer pass with an injected clock: each raised once, cleared, raised again.
#include <algorithm>
#include <functional>

#include "DeviceFixture.hpp"
#include "server/alerts/AlertMonitor.hpp"

namespace kestrin::testing {
namespace {

using nlohmann::json;

class AlertConditions : public DeviceFixture {
 protected:
  void SetUp() override {
    DeviceFixture::SetUp();
    now = Clock::now();
    state.alerts.load(*db, [this] { return now; });
    state.alerts.device_online(kImei);  // the device connected once: the monitor watches it
  }
  void TearDown() override {
    state.alerts.close();
    DeviceFixture::TearDown();
  }

 public:
  // What the table of cases drives.
  using DeviceFixture::kImei;
  using DeviceFixture::process;
  using DeviceFixture::state;
  void pulses(int count, const std::string& volts_hex) {
    for (int i = 0; i < count; ++i) process(0x00, volts_hex);
  }
  // The device's connection ended `minutes` ago by the clock, and the timer pass ran.
  void offline_for(int minutes) {
    state.alerts.device_offline(kImei);
    now += std::chrono::minutes(minutes);
    state.alerts.check_offline();
  }
  void acknowledge_open(const std::string& kind) {
    const json open = alerts::alerts_json(*db, std::nullopt)["alerts"];
    for (const auto& row : open) {
      if (row[3] == kind) state.alerts.acknowledge(row[0].get<std::int64_t>(), "olena");
    }
  }
 protected:
  // [kind, cleared] of every stored alert, oldest first.
  json history() {
    json rows = json::array();
    const json stored = alerts::alerts_json(*db, alerts::AlertPage{alerts::kMaxAlertRows, std::nullopt});
    for (const auto& row : stored["alerts"]) rows.push_back(json::array({row[3], row[6] != ""}));
    std::reverse(rows.begin(), rows.end());
    return rows;
  }
};

struct ConditionCase {
  const char* name;
  const char* kind;
  std::function<void(AlertConditions&)> start;  // makes the condition start (or, again, hold)
  std::function<void(AlertConditions&)> end;
};

const ConditionCase kConditions[] = {
    {"LowVoltage", "low_voltage", [](AlertConditions& t) { t.pulses(3, "0a0005"); },
     [](AlertConditions& t) { t.pulses(3, "0b0000"); }},
    {"LowBalance", "low_balance", [](AlertConditions& t) { t.process(0x02, "03e8"); },
     [](AlertConditions& t) { t.process(0x02, "07d0"); }},
    {"BalanceUnavailable", "device_error", [](AlertConditions& t) { t.process(0x05, "07"); },
     [](AlertConditions& t) { t.acknowledge_open("device_error"); }},
    {"FtpUnreachable", "device_error", [](AlertConditions& t) { t.process(0x05, "16"); },
     [](AlertConditions& t) { t.acknowledge_open("device_error"); }},
    {"Offline", "offline", [](AlertConditions& t) { t.offline_for(10); },
     [](AlertConditions& t) { t.state.alerts.device_online(AlertConditions::kImei); }},
};

class EachCondition : public AlertConditions, public ::testing::WithParamInterface<ConditionCase> {};

TEST_P(EachCondition, IsRaisedOnceClearedAndRaisedAgain) {
  const ConditionCase& c = GetParam();
  c.start(*this);
  EXPECT_EQ(history(), json::array({json::array({c.kind, false})}));
  c.start(*this);
  EXPECT_EQ(history(), json::array({json::array({c.kind, false})})) << "raised twice";
  c.end(*this);
  EXPECT_EQ(history(), json::array({json::array({c.kind, true})}));
  c.start(*this);
  EXPECT_EQ(history(), json::array({json::array({c.kind, true}), json::array({c.kind, false})}));
}

INSTANTIATE_TEST_SUITE_P(Alerts, EachCondition, ::testing::ValuesIn(kConditions),
                         [](const auto& info) { return std::string(info.param.name); });

// Two gateways on one database, each with its monitor: an alert is raised once, whichever saw its cause, and the
// other takes it as its own, to clear it.
TEST_F(AlertConditions, AnAlertAnotherGatewayRaisedIsNotRaisedAgainAndIsClearedHere) {
  ServiceState other_gateway;
  other_gateway.alerts.load(*db, [this] { return now; });
  other_gateway.alerts.balance(kImei, 1000);
  process(0x02, "03e8");
  EXPECT_EQ(history(), json::array({json::array({"low_balance", false})}));
  process(0x02, "07d0");
  EXPECT_EQ(history(), json::array({json::array({"low_balance", true})}));
  other_gateway.alerts.close();
}

TEST_F(AlertConditions, OpenAlertsOfAKindLeftTwiceByAnEarlierVersionKeepTheNewestOpen) {
  state.alerts.close();
  db->execute("DROP INDEX alerts_one_open");
  for (const char* raised : {"2026-12-01 10:00:00", "2026-12-02 10:00:00"}) {
    db->execute("INSERT INTO alerts (imei, kind, text, raised_at) VALUES (?, 'offline', 'x', ?)",
                {std::string(kImei), std::string(raised)});
  }
  alerts::create_alerts_table(*db);
  EXPECT_EQ(db->fetchall("SELECT raised_at, cleared_at FROM alerts ORDER BY row_id"),
            (std::vector<DbRow>{{std::string("2026-12-01 10:00:00"), std::string("2026-12-01 10:00:00")},
                                {std::string("2026-12-02 10:00:00"), std::string("")}}));
}

TEST_F(AlertConditions, ThresholdsAreCrossedOnlyAsSet) {
  pulses(2, "0a0005");
  process(0x00, "0b0000");  // at the threshold: the run of low pulses ends
  pulses(2, "0a0005");
  offline_for(9);
  process(0x02, "07d0");  // exactly 20.00
  process(0x05, "03");     // about a pushed record, not the device
  EXPECT_EQ(history(), json::array());
}

TEST_F(AlertConditions, VoltageClearsOnlyAfterTheSetNumberOfGoodPulses) {
  pulses(3, "0a0005");
  pulses(2, "0c0000");
  process(0x00, "0a0005");  // a low pulse starts the count again
  pulses(2, "0c0000");
  EXPECT_EQ(history(), json::array({json::array({"low_voltage", false})}));
  process(0x00, "0c0000");
  EXPECT_EQ(history(), json::array({json::array({"low_voltage", true})}));
}

TEST_F(AlertConditions, ChangedThresholdsApplyToTheNextReport) {
  alerts::AlertSettings settings;
  settings.min_balance = 5.00;
  settings.voltage_pulses = 1;
  settings.offline_minutes = 1;
  state.alerts.set_settings(settings);
  process(0x02, "03e8");
  process(0x00, "0a0005");
  offline_for(1);
  EXPECT_EQ(history(), json::array({json::array({"low_voltage", false}), json::array({"offline", false})}));
}

TEST_F(AlertConditions, OpenAlertsAndThresholdsSurviveARestart) {
  pulses(3, "0a0005");
  process(0x02, "03e8");
  alerts::AlertSettings settings;
  settings.min_voltage = 12.5;
  state.alerts.set_settings(settings);
  device.reset();
  db.reset();
  db = open_db(database.setting());
  device = std::make_unique<TRAVIK>(kImei, TRAVIK::get_row_id(kImei, *db), *db, state, [this] { return now; });
  state.alerts.load(*db, [this] { return now; });
  EXPECT_EQ(state.alerts.settings(), settings);
  process(0x02, "03e8");  // still low: no second alert
  EXPECT_EQ(history(), json::array({json::array({"low_voltage", false}), json::array({"low_balance", false})}));
  process(0x02, "07d0");
  pulses(3, "0d0000");
  EXPECT_EQ(history(), json::array({json::array({"low_voltage", true}), json::array({"low_balance", true})}));
}

TEST_F(AlertConditions, ADeviceThatReportedOnceIsOfflineFromTheStart) {
  process(0x00, "0c0000");
  state.alerts.load(*db, [this] { return now; });
  now += std::chrono::minutes(10);
  state.alerts.check_offline();
  EXPECT_EQ(history(), json::array({json::array({"offline", false})}));
}

// A device deleted while connected is forgotten: its connection's end does not bring its state back, so when the
// IMEI is registered again it raises no `offline` before it has reported.
TEST_F(AlertConditions, ADeletedDevicesEndingConnectionLeavesNoStateBehind) {
  process(0x00, "0c0000");
  state.alerts.device_online(kImei);
  db->execute("DELETE FROM devices WHERE IMEI = ?", {std::string(kImei)});
  state.alerts.device_deleted(kImei);
  state.alerts.device_offline(kImei);
  db->execute("INSERT INTO devices (IMEI, name) VALUES (?, ?)", {std::string(kImei), std::string("gate")});
  now += std::chrono::minutes(30);
  state.alerts.check_offline();
  EXPECT_EQ(history(), json::array());
}

TEST_F(AlertConditions, ARaisedAlertIsHandedToTheListenerAndClearedOnes) {
  std::vector<std::string> events;
  state.alerts.set_listener([&](const alerts::Alert& alert, const std::string& event) {
    events.push_back(event + " " + alert.kind + " " + alert.name + " " + alert.text);
  });
  process(0x02, "03e8");
  process(0x02, "07d0");
  EXPECT_EQ(events, (std::vector<std::string>{"raised low_balance gate Баланс 10.00 грн. нижче порогу 20.00 грн.",
                                             "cleared low_balance gate Баланс 10.00 грн. нижче порогу 20.00 грн."}));
}

}  // namespace
}  // namespace kestrin::testing
