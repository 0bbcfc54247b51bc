// The command history as a connection writes it: the sends made, the outcome and the operator's message as the
// result, for every way a command ends; the firmware update that ends with its connection; the bound on finished
// commands; and a LifePulse with nothing queued that touches no command table.
#include <gtest/gtest.h>

#include <mutex>
#include <string_view>

#include "device/EventsTestSupport.hpp"
#include "server/device/CommandStore.hpp"
#include "server/admin/AdminRequests.hpp"
#include "server/admin/ChangeJournal.hpp"
#include "server/device/CommandDelivery.hpp"

namespace kestrin::testing {
namespace {

using nlohmann::json;

// Runs commands through their whole life on a registered device and reads the result back through
// the admin request handler. A test queues a command with send_command, moves it on with
// life_pulse and answering frames, then checks the row history returns. Rows come newest first and
// are read by position: 0 the id, 1 the code, 2 the payload, 3 the status, 4 the sends made, 5 the
// result text and 7 the end time, empty until the command ends. The restart tests destroy the
// device and rebuild the queues in a second Messenger from the same database.
constexpr const char* kCallerPhone = "0501234567";

class CommandHistory : public ProtocolFixture {
 protected:
  void SetUp() override {
    ProtocolFixture::SetUp();
    state.messenger.register_(kImei);
  }


  // Sends the request as an administrator straight to the handler. The data is taken by value, so
  // adding the path does not change the caller's object.
  json ask(const std::string& action, json data = json::object()) {
    data["path"] = "devices/" + imei() + "/" + action;
    return handler(data, *db, {"admin", admin::Role::administrator}, state);
  }

  // A failed ASSERT leaves only this helper; the test that called it runs on with the failure
  // recorded.
  void send_command(const std::string& code, const std::string& payload = "") {
    ASSERT_TRUE(ask("send_command", {{"command", code}, {"payload", payload}}).contains("status_msg"));
  }

  // A missing key makes at() throw, so a refused request fails the test and is not taken for an
  // empty history.
  json history() { return ask("commands").at("commands_" + imei()); }
};

TEST_F(CommandHistory, EachWayACommandEndsIsStoredWithTheSendsAndTheOperatorsMessage) {
  struct Frame {
    std::uint8_t mode;
    std::string payload;
  };
  struct Case {
    std::string name;
    std::string code;
    int pulses;  // LifePulses before the answer: the sends made, and the failure at the fourth
    std::vector<Frame> answer;
    std::string status;
    int sends;
    std::string result;
  };
  const std::string at_imei = imei();
  // The cases share one device and one database, so each must leave nothing in flight for the
  // next. Balance payload 04e2 is 1250 in decimal and is shown as 12.5.
  const std::vector<Case> cases{
      {"balance", "09", 1, {{0x02, "04e2"}}, "done", 1, "Баланс пристрою " + at_imei + ": 12.5 грн."},
      {"firmware version at the second send", "05", 2, {{0x06, "0102"}}, "done", 2,
       "Версія прошивки пристрою '" + at_imei + "': 0102"},
      {"modem", "0a", 1, {{0x06, "4f4b0d0a"}}, "done", 1, at_imei + " Modem response: 'b'OK\\r\\n''"},
      {"time sync", "06", 1, {{0x01, event_hex("09", kCallerPhone)}}, "done", 1,
       "Час на пристрої '" + at_imei + "' синхронізовано"},
      {"delete all", "03", 1, {{0x01, event_hex("07", kCallerPhone)}}, "done", 1,
       "Всіх користувачів пристрою '" + at_imei + "' видалено."},
      {"AMR loaded", "07", 1, {{0x01, event_hex("08", kCallerPhone)}}, "done", 1,
       "AMR завандажено на пристрою '" + at_imei + "'."},
      {"AMR without FTP", "07", 1, {{0x05, "16"}}, "failed", 1,
       "Не вдалося завантажити ARM на пристрій '" + at_imei + "'."},
      {"firmware update without FTP", "08", 3, {{0x05, "16"}}, "failed", 3,
       "Не вдалося оновити прошивку пристрою '" + at_imei + "'."},
      {"balance ended by an FTP error, with no message", "09", 1, {{0x05, "16"}}, "failed", 1, ""},
      {"unknown to the device", "0A", 1, {{0x05, "06"}}, "failed", 1, "Invalid command: '0A'"},
      {"no answer to three sends", "09", 4, {}, "failed", 3,
       "Пристрою '" + at_imei + "' не вдалося виконати команду '09'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    send_command(c.code);
    const json waiting = history().at(0);
    EXPECT_EQ(waiting[3], "waiting");
    EXPECT_EQ(waiting[4], 0);
    // The first pulse sends the command and each later one without an answer sends it again, up to
    // three sends. In the last case the fourth pulse gives up instead: four pulses, three sends,
    // status failed.
    for (int i = 0; i < c.pulses; ++i) life_pulse();
    for (const Frame& frame : c.answer) EXPECT_EQ(process(frame.mode, frame.payload), Bytes{0x00});
    // A command still in flight here would hold back the one the next case queues.
    EXPECT_FALSE(device->message);
    const json row = history().at(0);
    // The same id as while waiting: the outcome is written to the existing row, not to a new one.
    EXPECT_EQ(row[0], waiting[0]);
    EXPECT_EQ(row[1], c.code);
    EXPECT_EQ(row[3], c.status);
    EXPECT_EQ(row[4], c.sends);
    EXPECT_EQ(row[5], c.result);
    EXPECT_EQ(row[6], waiting[6]);
    // The end time comes from the clock the fixture hands to the connection, so it can be compared
    // exactly.
    EXPECT_EQ(row[7], local_datetime_text(now));
  }
  // One row for each command, however many times it was sent.
  EXPECT_EQ(history().size(), cases.size());
}

TEST_F(CommandHistory, ASentCommandStaysSentWhileItWaitsForItsAnswer) {
  send_command("0a", "AT+CSQ\r\n");
  life_pulse();
  const json row = history().at(0);
  EXPECT_EQ(row[2], "AT+CSQ\r\n");
  EXPECT_EQ(row[3], "sent");
  EXPECT_EQ(row[4], 1);
  EXPECT_EQ(row[5], "");
  EXPECT_EQ(row[7], "");
}

// The first update is taken for the connection but no pulse sends it before it is put back, so it
// fails. The second goes out with one pulse and counts as done. Neither returns to the queue,
// unlike a command that still has sends left.
TEST_F(CommandHistory, AFirmwareUpdateEndsWithItsConnectionDoneOnceSentFailedIfNeverSent) {
  send_command("08");
  take_at_admission(*device);
  put_back(*device);
  EXPECT_EQ(history().at(0)[3], "failed");
  send_command("08");
  life_pulse();
  put_back(*device);
  const json row = history().at(0);
  EXPECT_EQ(row[3], "done");
  EXPECT_EQ(row[4], 1);
  EXPECT_EQ(row[5], "");
  EXPECT_FALSE(state.messenger.has_message(kImei));
}

TEST_F(CommandHistory, AtStartTheUnfinishedGoBackInOrderWithTheSendsTheyHaveLeft) {
  for (const char* code : {"09", "06", "05"}) send_command(code);
  life_pulse();
  life_pulse();
  device.reset();  // the process ends with the balance in flight, sent twice
  Messenger restarted;  // the next process's queues
  restore_queues(*db, restarted, now);
  const json rows = history();
  // History is newest first and the queue oldest first, so the ids are read backwards: rows[2] is
  // the balance. It has used two of its three sends and keeps 1; the other two keep all 3.
  const std::vector<Command> expected{{"09", "", 1, rows[2][0].get<std::int64_t>()},
                                      {"06", "", 3, rows[1][0].get<std::int64_t>()},
                                      {"05", "", 3, rows[0][0].get<std::int64_t>()}};
  EXPECT_EQ(queued_in(restarted), expected);
}

TEST_F(CommandHistory, AtStartASentFirmwareUpdateIsDoneAndNotQueuedAgain) {
  send_command("08");
  send_command("09");
  life_pulse();
  device.reset();  // the process ends with the firmware update in flight
  Messenger restarted;  // the next process's queues
  restore_queues(*db, restarted, now);
  const json rows = history();
  EXPECT_EQ(rows[1][3], "done");
  EXPECT_EQ(rows[1][7], local_datetime_text(now));
  // Only the balance is queued again, with all its sends, because the single pulse went to the
  // firmware update ahead of it.
  EXPECT_EQ(queued_in(restarted), std::vector<Command>{Command("09", "", 3, rows[0][0].get<std::int64_t>())});
}

TEST_F(CommandHistory, TheNewestHundredFinishedAreKeptAndWaitingOnesNeverDropped) {
  for (int i = 0; i < 102; ++i) send_command("09");
  const json all = history();
  ASSERT_EQ(all.size(), 102u);
  // The oldest row is last in the list. The ids that follow are taken to be consecutive, so first
  // + 100 and first + 101 are the two commands left waiting.
  const std::int64_t first = all.back()[0];
  for (std::int64_t id = first; id < first + 100; ++id) {
    ASSERT_TRUE(ask("commands/" + std::to_string(id) + "/cancel").contains("status_msg")) << id;
  }
  // Exactly 100 finished and 2 waiting: the bound is reached but not passed, so no row is dropped
  // yet.
  EXPECT_EQ(history().size(), 102u);
  life_pulse();  // the first waiting one goes out and is answered: a hundred and first finished
  process(0x02, "04e2");
  const json kept = history();
  // The 101st finished command pushes out the oldest finished one, id first. That leaves 100
  // finished and 1 waiting.
  ASSERT_EQ(kept.size(), 101u);
  EXPECT_EQ(kept[0][0], first + 101);
  EXPECT_EQ(kept[0][3], "waiting");
  EXPECT_EQ(kept[1][3], "done");
  EXPECT_EQ(kept.back()[0], first + 1);
  EXPECT_EQ(kept.back()[3], "cancelled");
}

TEST_F(CommandHistory, ALifePulseWithNothingQueuedRunsNoStatementOnTheCommandTables) {
  std::mutex mutex;
  std::vector<std::string> statements;
  db->observe_statements([&](std::string_view sql) {
    // The lock keeps the list whole should a statement be reported from another thread.
    std::lock_guard lock(mutex);
    statements.emplace_back(sql);
  });
  EXPECT_EQ(life_pulse(), Bytes{0x00});
  // The observer holds references to the local mutex and list, so it is replaced before they are
  // read and go out of scope.
  db->observe_statements({});
  ASSERT_FALSE(statements.empty());  // the status update, at least
  for (const std::string& sql : statements) EXPECT_EQ(sql.find("admin_command"), std::string::npos) << sql;
}

}  // namespace
}  // namespace kestrin::testing
