// The alerts requests through the router: the list (open, then all), the acknowledgement with the account's name,
// the thresholds checked and stored, a deleted device's alerts cleared, and what the audit records.
#include "AdminFixture.hpp"
#include "server/admin/Audit.hpp"

namespace kestrin::testing {
namespace {

class AlertRequests : public AdminFixture {
 protected:
  // The order fixes the ids the tests rely on: the device error becomes alert 1 and the low
  // balance alert 2. The balance is given in hundredths, so 500 is the 5.00 in the alert's text.
  void SetUp() override {
    AdminFixture::SetUp();
    imei = register_device(fresh_imei(), "north gate");
    state.alerts.device_error(imei, "FTP сервер не доступний");
    state.alerts.balance(imei, 500);
  }
  std::string imei;
  const admin::Account dispatcher{"olena", admin::Role::dispatcher};
};

// Pins the row's layout by index: id, IMEI, device name, kind, text, time raised, time ended, who
// acknowledged it and when. The last three are empty while the alert is open and unacknowledged. A
// time is 19 characters, as in "2026-01-01 00:00:00".
TEST_F(AlertRequests, ListsOpenAlertsNewestFirstAndTheHistoryOnRequest) {
  const json open = ask({{"path", "alerts"}})["alerts"];
  ASSERT_EQ(open.size(), 2u);
  EXPECT_EQ(open[0][0], 2);
  EXPECT_EQ(open[0][1], imei);
  EXPECT_EQ(open[0][2], "north gate");
  EXPECT_EQ(open[0][3], "low_balance");
  EXPECT_EQ(open[0][4], "Баланс 5.00 грн. нижче порогу 20.00 грн.");
  EXPECT_EQ(open[0][5].get<std::string>().size(), 19u);
  EXPECT_EQ(open[0][6], "");
  EXPECT_EQ(open[0][7], "");
  EXPECT_EQ(open[0][8], "");
  // 2000 is 20.00, exactly the threshold. Only a balance below it is low, so this ends alert 2 and
  // leaves the device error open.
  state.alerts.balance(imei, 2000);
  EXPECT_EQ(ask({{"path", "alerts"}})["alerts"].size(), 1u);
  const json all = ask({{"path", "alerts"}, {"all", true}})["alerts"];
  ASSERT_EQ(all.size(), 2u);
  EXPECT_NE(all[0][6], "");
}

// The history comes a page at a time: the newest `limit` (500 unless given, at most 5,000), older than `before`.
TEST_F(AlertRequests, TheHistoryComesAPageAtATime) {
  for (int i = 0; i < 6; ++i) {  // alerts 3 to 8, each but the last cleared by the next
    state.alerts.balance(imei, 2000);
    state.alerts.balance(imei, 500);
  }
  // The answer is kept in a variable because the loop walks a reference into it; looping over
  // `ask(request).at("alerts")` would leave that reference to a destroyed temporary.
  const auto ids = [this](const json& request) {
    std::vector<std::int64_t> found;
    const json answer = ask(request);
    for (const json& row : answer.at("alerts")) found.push_back(row[0]);
    return found;
  };
  struct Case {
    const char* name;
    json request;
    std::vector<std::int64_t> ids;
  };
  // `before` is exclusive: after the page 8, 7, 6 the next request passes 6 and gets 5, 4, 3. A
  // limit of 0 counts as 1. The open list ignores the limit and shows both alerts still open: the
  // last low balance, 8, and the device error, 1.
  const Case cases[] = {
      {"Default", {{"path", "alerts"}, {"all", true}}, {8, 7, 6, 5, 4, 3, 2, 1}},
      {"FirstPage", {{"path", "alerts"}, {"all", true}, {"limit", 3}}, {8, 7, 6}},
      {"NextPage", {{"path", "alerts"}, {"all", true}, {"limit", 3}, {"before", 6}}, {5, 4, 3}},
      {"LastPage", {{"path", "alerts"}, {"all", true}, {"limit", 3}, {"before", 3}}, {2, 1}},
      {"PastTheEnd", {{"path", "alerts"}, {"all", true}, {"limit", 3}, {"before", 1}}, {}},
      {"NoLessThanOne", {{"path", "alerts"}, {"all", true}, {"limit", 0}}, {8}},
      {"OpenAlertsAreNotPaged", {{"path", "alerts"}, {"limit", 1}}, {8, 1}},
  };
  for (const Case& c : cases) EXPECT_EQ(ids(c.request), c.ids) << c.name;
}

TEST_F(AlertRequests, APollAsksForTheDeviceListWithTheAlerts) {
  const json both = ask({{"path", "alerts"}, {"devices", true}});
  EXPECT_EQ(both["alerts"].size(), 2u);
  EXPECT_EQ(both["deviceList"], ask({{"path", "devices"}})["deviceList"]) << "the list as the devices request gives it";
  EXPECT_FALSE(ask({{"path", "alerts"}, {"all", true}}).contains("deviceList")) << "only when asked for";
}

// An acknowledged low balance stays in the open list, now with the account's name and a time,
// because the balance itself is still low.
TEST_F(AlertRequests, AcknowledgementKeepsTheAccountAndIsRecorded) {
  const json answer = ask({{"path", "alerts/2/ack"}}, dispatcher);
  ASSERT_EQ(answer["alerts"].size(), 2u);
  EXPECT_EQ(answer["alerts"][0][7], "olena");
  EXPECT_EQ(answer["alerts"][0][8].get<std::string>().size(), 19u);
  EXPECT_FALSE(answer.contains("info_msg"));
  // The filter's fields are operator, device and limit; with the first two unset and a limit of 1
  // it returns the newest row.
  const json record = admin::audit_rows(*db, {std::nullopt, std::nullopt, 1});
  EXPECT_EQ(record[0][2], "olena");
  EXPECT_EQ(record[0][3], "alerts/2/ack");
  EXPECT_EQ(record[0][5], "done");
}

// Unlike a low balance, a device error leaves the open list once acknowledged, so only alert 2
// remains.
TEST_F(AlertRequests, AcknowledgingADeviceErrorEndsIt) {
  const json answer = ask({{"path", "alerts/1/ack"}});
  ASSERT_EQ(answer["alerts"].size(), 1u);
  EXPECT_EQ(answer["alerts"][0][3], "low_balance");
}

// The first request acknowledges alert 2, so the "2" in the loop is a repeat. The others are an id
// that does not exist, one that is not a number and an empty one, which makes the path
// `alerts//ack`.
TEST_F(AlertRequests, NothingToAcknowledgeIsSaid) {
  ask({{"path", "alerts/2/ack"}});
  for (const char* id : {"2", "99", "x", ""}) {
    const json answer = ask({{"path", std::string("alerts/") + id + "/ack"}});
    EXPECT_EQ(answer["info_msg"], "Немає такого відкритого непідтвердженого сповіщення") << id;
    EXPECT_EQ(answer["alerts"].size(), 2u);
  }
}

TEST_F(AlertRequests, ThresholdsAreShownCheckedAndStored) {
  const json defaults = ask({{"path", "alerts/settings"}})["alert_settings"];
  EXPECT_EQ(defaults, json({{"offline_minutes", 10}, {"min_balance", 20.0}, {"min_voltage", 11.0},
                            {"voltage_pulses", 3}, {"command", ""}}));
  // The last case pairs a valid `offline_minutes` of 5 with an invalid `voltage_pulses` of 0: the
  // settings must still equal the defaults, so one bad value rejects the whole change.
  const json bad[] = {{{"min_balance", 0}}, {{"min_voltage", -1}}, {{"offline_minutes", 1.5}},
                      {{"voltage_pulses", "3"}}, {{"offline_minutes", 5}, {"voltage_pulses", 0}}};
  for (const json& data : bad) {
    const json answer = ask(with_path(data, "alerts/settings"));
    EXPECT_EQ(answer["info_msg"], "Пороги сповіщень мають бути додатними числами") << data.dump();
    EXPECT_EQ(answer["alert_settings"], defaults) << data.dump();
  }
  // A change may name only some thresholds: `voltage_pulses` is not given and keeps its 3. Reading
  // the settings back through load_settings shows that they reached the database and not only the
  // answer.
  const json changed = ask(with_path({{"offline_minutes", 1}, {"min_balance", 2.5}}, "alerts/settings"));
  EXPECT_EQ(changed["alert_settings"]["offline_minutes"], 1);
  EXPECT_EQ(changed["alert_settings"]["min_balance"], 2.5);
  EXPECT_EQ(changed["alert_settings"]["voltage_pulses"], 3);
  EXPECT_EQ(alerts::load_settings(*db).min_balance, 2.5);
  const json record = admin::audit_rows(*db, {std::nullopt, std::nullopt, 1});
  EXPECT_EQ(record[0][3], "alerts/settings");
}

// The request names a command, yet the settings answered still hold the empty default.
TEST_F(AlertRequests, TheCommandIsNeverSetOverTheChannel) {
  const json answer = ask(with_path({{"command", "/bin/sh"}}, "alerts/settings"));
  EXPECT_EQ(answer["alert_settings"]["command"], "");
}

// Deleting the device ends its alerts but does not erase them: the open list is empty while the
// history still holds both.
TEST_F(AlertRequests, DeletingADeviceClearsItsAlerts) {
  ask({{"path", "devices/" + imei + "/delete"}});
  EXPECT_EQ(ask({{"path", "alerts"}})["alerts"], json::array());
  EXPECT_EQ(ask({{"path", "alerts"}, {"all", true}})["alerts"].size(), 2u);
}

}  // namespace
}  // namespace kestrin::testing
