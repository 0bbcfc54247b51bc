// Command requests: the history list and the cancel of a waiting command, which answers why when it cannot.
#include "AdminFixture.hpp"
#include "server/device/CommandStore.hpp"

namespace kestrin::testing {
namespace {

// Follows commands from `send_command` through the history list to a cancel, checking three places
// that must agree: the answer, the stored row and the device's queue in the messenger. The helpers
// send requests as an operator would, while `queued_ids` looks straight into the queue and empties
// it, so it belongs at the end of a test. Some tests change the stored status or the queue by hand
// to reach states that otherwise need a connected device.
class CommandHandlers : public AdminFixture {
 protected:
  void SetUp() override {
    AdminFixture::SetUp();
    imei = register_device();
  }

  // Queues the command; its row_id.
  std::int64_t send(const std::string& code) {
    ask({{"path", "devices/" + imei + "/send_command"}, {"command", code}});
    // The history lists the newest command first, so row 0 is the one just queued and its column 0
    // is the row id.
    return history().at(0).at(0).get<std::int64_t>();
  }

  // The id is passed as text so that a test can also put a malformed one, such as "x1", in the
  // path.
  json cancel(const std::string& row_id, const std::string& device) {
    return ask({{"path", "devices/" + device + "/commands/" + row_id + "/cancel"}});
  }

  json history() { return ask({{"path", "devices/" + imei + "/commands"}}).at("commands_" + imei); }

  // The waiting commands of the device's queue, front first (the queue is emptied).
  std::vector<std::int64_t> queued_ids() {
    // `std::get` throws if the queue holds a record that is not a `Command`, which fails the test
    // instead of skipping the record.
    std::vector<std::int64_t> ids;
    while (state.messenger.has_message(imei)) ids.push_back(std::get<Command>(*state.messenger.pop_left(imei)).row_id);
    return ids;
  }

  std::string imei;
};

TEST_F(CommandHandlers, CancellingAWaitingCommandTakesItOutOfTheQueueAndTellsTheOperator) {
  const std::int64_t first = send("09");
  // The middle one of three is cancelled, so the checks on its neighbours show that nothing else
  // was touched.
  const std::int64_t second = send("06");
  const std::int64_t third = send("05");
  const json response = cancel(std::to_string(second), imei);
  const std::string message = "Команду '06' пристрою " + imei + " скасовано";
  EXPECT_EQ(response.at("status_msg"), message);
  const json& list = response.at("commands_" + imei);
  ASSERT_EQ(list.size(), 3u);
  // Newest first, the list reads third, second, first; the cancelled command is at index 1.
  EXPECT_EQ(list[1][0], second);
  EXPECT_EQ(list[1][3], "cancelled");
  EXPECT_EQ(list[1][5], message);
  // 19 characters is the length of "YYYY-MM-DD HH:MM:SS": a cancel fills in this time, which is
  // empty while a command waits.
  EXPECT_EQ(list[1][7].get<std::string>().size(), 19u);
  EXPECT_EQ(list[0][3], "waiting");
  EXPECT_EQ(list[2][3], "waiting");
  EXPECT_EQ(queued_ids(), (std::vector{first, third}));
}

TEST_F(CommandHandlers, OnlyAWaitingCommandCanBeCancelled) {
  const std::string other = register_device();
  const std::int64_t sent = send("09");
  const std::int64_t done = send("06");
  const std::int64_t waiting = send("05");
  // Only the stored rows change; both commands stay in the messenger's queue. The refusals
  // therefore come from the stored status, 1 for handed to the device and 2 for finished, and not
  // from the queue.
  db->execute("UPDATE admin_commands SET status = 1, progress = 1 WHERE row_id = ?", {sent});
  db->execute("UPDATE admin_commands SET status = 2, progress = 1 WHERE row_id = ?", {done});
  const std::string only = ": скасувати можна лише команду, яка очікує в черзі";
  struct Case {
    std::string row_id;
    std::string device;
    std::string info;
  };
  // A row id counts only together with its device: the waiting command asked for under the other
  // IMEI is "not found". So are the ids "x1" and "-3", which get the same answer as the unknown
  // 999.
  const std::vector<Case> cases{
      {std::to_string(sent), imei, "Команду '09' вже передано пристрою " + imei + only},
      {std::to_string(done), imei, "Команду '06' пристрою " + imei + " вже завершено" + only},
      {std::to_string(waiting), other, "Команду " + std::to_string(waiting) + " пристрою " + other + " не знайдено"},
      {"999", imei, "Команду 999 пристрою " + imei + " не знайдено"},
      {"x1", imei, "Команду x1 пристрою " + imei + " не знайдено"},
      {"-3", imei, "Команду -3 пристрою " + imei + " не знайдено"},
  };
  const json before = history();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.row_id + " of " + c.device);
    const json response = cancel(c.row_id, c.device);
    EXPECT_EQ(response.at("info_msg"), c.info);
    EXPECT_FALSE(response.contains("status_msg"));
  }
  // Refusals must leave both the rows and the queue as they were, including the command that is
  // still waiting.
  EXPECT_EQ(history(), before);
  EXPECT_EQ(queued_ids(), (std::vector{sent, done, waiting}));
}

// The stored status decides between a cancel and the device's send: a command its connection took but has not sent
// yet is cancelled, and its send is then refused; once a send is recorded, the cancel is refused.
TEST_F(CommandHandlers, ACommandTakenButNotSentIsCancelledAndItsSendRefused) {
  const std::int64_t taken = send("09");
  state.messenger.pop_left(imei);  // taken by the device's connection at its admission, not sent yet
  const json response = cancel(std::to_string(taken), imei);
  EXPECT_EQ(response.at("status_msg"), "Команду '09' пристрою " + imei + " скасовано");
  EXPECT_EQ(response.at("commands_" + imei).at(0)[3], "cancelled");
  const std::int64_t device = *device_row_id(*db, imei);
  // False tells the sender that the row no longer allows a send; the history check below shows
  // that the refused call did not overwrite "cancelled".
  EXPECT_FALSE(record_send(*db, device, taken, 1));
  EXPECT_EQ(history().at(0)[3], "cancelled");

  // The opposite order: here the send is recorded first, so it wins and the cancel is refused,
  // although the command was never popped from the queue.
  const std::int64_t sent = send("06");
  ASSERT_TRUE(record_send(*db, device, sent, 1));
  EXPECT_EQ(cancel(std::to_string(sent), imei).at("info_msg"),
            "Команду '06' вже передано пристрою " + imei + ": скасувати можна лише команду, яка очікує в черзі");
}

TEST_F(CommandHandlers, TheCommandPathsIgnoreCase) {
  const std::int64_t id = send("09");
  EXPECT_EQ(ask({{"path", "devices/" + imei + "/COMMANDS"}}).at("commands_" + imei).size(), 1u);
  EXPECT_TRUE(ask({{"path", "devices/" + imei + "/Commands/" + std::to_string(id) + "/Cancel"}}).contains("status_msg"));
  // One segment too many matches no command path, so the answer is an empty object instead of a
  // cancel.
  EXPECT_EQ(ask({{"path", "devices/" + imei + "/commands/" + std::to_string(id) + "/cancel/more"}}), json::object());
}

}  // namespace
}  // namespace kestrin::testing
