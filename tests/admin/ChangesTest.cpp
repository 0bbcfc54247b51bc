// The `changes` request over the real channel: the whole state first, then only what the journal recorded since
// the cursor; held while nothing changes, answered at a change or at its time limit, in rounds; messages ride along.
#include <future>
#include <optional>

#include "AdminFixture.hpp"
#include "common/ipc/Client.hpp"

namespace kestrin::testing {
namespace {

using namespace std::chrono_literals;

constexpr auto kGuard = 5s;  // a failure guard only: a held request that is never woken fails it

// The listener works on the fixture's db and state, so it is started after the base SetUp and
// ended before the base TearDown.
class Changes : public AdminFixture {
 protected:
  void SetUp() override {
    AdminFixture::SetUp();
    listener.emplace(key, *db, state);
  }
  // Resetting first makes sure that no request is still being served from db while the base class
  // clears up.
  void TearDown() override {
    listener.reset();
    AdminFixture::TearDown();
  }
  // The keys in extra replace the defaults, so a test can name another client or a longer wait.
  // With wait 0 the answer comes at once, even when nothing has changed. The 30s given to the
  // client lies above the longest wait used here, 25.
  json changes(const json& extra = json::object()) {
    json request{{"path", "changes"}, {"client", "console"}, {"wait", 0}};
    request.update(extra);
    return ipc::request(listener->port(), key, request, 30s);
  }
  // The journal knows devices by row number, while requests name them by IMEI. The result is
  // dereferenced unchecked, so the device must still be in the table: call this before a delete,
  // not after it.
  std::int64_t row_of(const std::string& imei) {
    return as_int(db->fetchone("SELECT row_id FROM devices WHERE IMEI = ?", {imei})->front());
  }

  // Optional, so that its start and end can be placed by SetUp and TearDown instead of following
  // the fixture's own construction and destruction.
  std::optional<RunningListener> listener;
};

TEST_F(Changes, TheFirstCallGivesTheWholeState) {
  const std::string imei = register_device();
  const json first = changes();
  EXPECT_EQ(first.value("full", false), true);
  EXPECT_EQ(first["deviceList"], ask({{"path", "devices"}})["deviceList"]);
  EXPECT_EQ(first["alerts"], ask({{"path", "alerts"}})["alerts"]);
  EXPECT_EQ(first["alert_settings"], ask({{"path", "alerts/settings"}})["alert_settings"]);
  EXPECT_TRUE(first["cursor"].is_string());
  // A cursor that the journal does not recognise is no error: the client gets the whole state
  // again, just as it does without a cursor.
  const json unknown = changes({{"cursor", "another start:1"}});
  EXPECT_EQ(unknown.value("full", false), true) << "a cursor from another start of the service";
}

TEST_F(Changes, ACursorGetsOnlyWhatChanged) {
  const std::string changed = register_device();
  const std::string pulsing = register_device();
  const std::string removed = register_device();
  register_device();  // a device that does not change
  admin::ChangeJournal& journal = state.journal;
  // This pulse comes before the cursor to set the voltage. The later pulse with the same 12.10 is
  // then a change of time alone and goes to seen, not to devices.
  journal.device_pulsed(row_of(pulsing), "12.10", "2026-12-17 10:00:00");
  std::string cursor = changes()["cursor"];
  // With nothing to report, the answer holds the very cursor that was sent and no other key.
  EXPECT_EQ(changes({{"cursor", cursor}}), json({{"cursor", cursor}})) << "nothing changed";

  // Writing to the table directly does not tell the journal, so device_changed must follow; the
  // answer is built from what the journal has recorded.
  db->execute("UPDATE devices SET balance = '7.50' WHERE IMEI = ?", {changed});
  journal.device_changed(row_of(changed));
  journal.device_pulsed(row_of(pulsing), "12.10", "2026-12-17 10:00:10");
  // The delete goes through the channel and the test makes no journal call for it, so the removed
  // entry expected below has to be recorded by the service itself.
  ipc::request(listener->port(), key, {{"path", "devices/" + removed + "/delete"}});
  journal.alerts_changed();
  const json later = changes({{"cursor", cursor}});
  EXPECT_FALSE(later.contains("full"));
  ASSERT_EQ(later.value("devices", json::array()).size(), 1u) << later.dump();
  // Only one device is listed, although four were registered. It was registered first, so it is
  // also the first row of the full list, and both requests must give the row in the same form.
  EXPECT_EQ(later["devices"][0], ask({{"path", "devices"}})["deviceList"][0]);
  EXPECT_EQ(later["devices"][0][4], "7.50");
  // An entry in seen is the time followed by the row number, without the rest of the device's row.
  EXPECT_EQ(later["seen"], json::array({json::array({"2026-12-17 10:00:10", row_of(pulsing)})}));
  EXPECT_EQ(later["removed"], json::array({removed}));
  EXPECT_EQ(later["alerts"], ask({{"path", "alerts"}})["alerts"]);
  // Alerts and their settings are tracked apart: alerts_changed brings the alerts but not the
  // settings.
  EXPECT_FALSE(later.contains("alert_settings"));
  EXPECT_EQ(changes({{"cursor", later["cursor"]}}), json({{"cursor", later["cursor"]}}));
}

// Going from 12.10 to 11.90 sends the row and leaves seen out, though the time moved too. The next
// pulse keeps 11.90 and moves only the time, so it is merely seen. It is asked for with the newer
// cursor, or the voltage change would be reported again.
TEST_F(Changes, AVoltageChangeSendsTheRowAndATimeAloneIsSeen) {
  const std::string imei = register_device();
  admin::ChangeJournal& journal = state.journal;
  journal.device_pulsed(row_of(imei), "12.10", "2026-12-17 10:00:00");
  const std::string cursor = changes()["cursor"];
  journal.device_pulsed(row_of(imei), "11.90", "2026-12-17 10:00:10");
  const json voltage = changes({{"cursor", cursor}});
  EXPECT_TRUE(voltage.contains("devices")) << voltage.dump();
  EXPECT_FALSE(voltage.contains("seen"));
  journal.device_pulsed(row_of(imei), "11.90", "2026-12-17 10:00:20");
  const json seen = changes({{"cursor", voltage["cursor"]}});
  EXPECT_FALSE(seen.contains("devices")) << seen.dump();
  EXPECT_EQ(seen["seen"], json::array({json::array({"2026-12-17 10:00:20", row_of(imei)})}));
}

TEST_F(Changes, AHeldRequestIsAnsweredAtAChange) {
  const std::string imei = register_device();
  const std::string cursor = changes()["cursor"];
  auto held = std::async(std::launch::async, [&] { return changes({{"cursor", cursor}, {"wait", 25}}); });
  // The request is held until the journal records a change; recorded repeatedly, as the request may arrive late.
  while (held.wait_for(20ms) != std::future_status::ready) state.journal.device_changed(row_of(imei));
  // The loop may have recorded the same device many times by now, but it is listed once.
  EXPECT_EQ(held.get().value("devices", json::array()).size(), 1u);
}

// Each request finds a change waiting, yet the answers come a round apart: the first opens a round, each later one
// waits for the next. However slow the machine, the answers cannot come sooner.
TEST_F(Changes, AClientAskingAgainAtOnceIsAnsweredInRounds) {
  const std::int64_t row = row_of(register_device());
  std::string cursor = changes()["cursor"];
  constexpr int kAnswers = 5;
  const auto started = std::chrono::steady_clock::now();
  for (int i = 0; i < kAnswers; ++i) {
    // The change is recorded before the request is sent, so the request is never held for want of
    // news. Any delay comes from the rounds.
    state.journal.device_changed(row);
    const json answer = changes({{"cursor", cursor}, {"wait", 25}});
    ASSERT_EQ(answer.value("devices", json::array()).size(), 1u) << answer.dump();
    // Moving the cursor on means that each answer must carry the change of its own pass and cannot
    // repeat an earlier one.
    cursor = answer["cursor"];
  }
  // Five answers have four gaps between them, and the first may come at once, so the lower bound
  // is 4 rounds and not 5.
  EXPECT_GE(std::chrono::steady_clock::now() - started, (kAnswers - 1) * admin::kChangesRound);
}

TEST_F(Changes, AHeldRequestIsAnsweredAtItsTimeLimitWithTheCursorAlone) {
  const std::string cursor = changes()["cursor"];
  auto held = std::async(std::launch::async, [&] { return changes({{"cursor", cursor}, {"wait", 1}}); });
  // The request asks for a wait of 1 second, so the 5 second guard leaves room for a slow machine.
  ASSERT_EQ(held.wait_for(kGuard), std::future_status::ready);
  EXPECT_EQ(held.get(), json({{"cursor", cursor}}));
}

TEST_F(Changes, ABurstOfResultsReachesTwoClientsEachInOneAnswer) {
  // Both clients make a request before anything is delivered, so that the messages find two
  // sessions to go to.
  for (const char* client : {"north", "south"}) ask({{"path", "devices"}, {"client", client}});
  for (int i = 0; i < 10; ++i) {
    state.sessions.deliver({"info_msg", "Баланс пристрою " + std::to_string(i)}, "north");
  }
  for (const char* client : {"north", "south"}) {
    const json answer = changes({{"client", client}});
    ASSERT_EQ(answer.value("messages", json::array()).size(), 10u) << client;
    // The messages are addressed to north, which gets them as info. South gets the same ten, but
    // as status.
    EXPECT_EQ(answer["messages"][0]["type"], std::string(client) == "north" ? "info" : "status");
  }
}

// No device or alert changes here, so only the message can end the wait before its 25 seconds. The
// number delivered depends on timing, which is why the test checks only that messages are there.
TEST_F(Changes, AMessageWakesAHeldRequest) {
  const std::string cursor = changes()["cursor"];
  auto held = std::async(std::launch::async, [&] { return changes({{"cursor", cursor}, {"wait", 25}}); });
  while (held.wait_for(20ms) != std::future_status::ready) state.sessions.deliver({"status_msg", "Є новина"});
  EXPECT_TRUE(held.get().contains("messages"));
}

}  // namespace
}  // namespace kestrin::testing
