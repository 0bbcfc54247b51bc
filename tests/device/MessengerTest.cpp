// Message queues: order at both ends, the missing-queue log lines, a table per object and atomic operations.
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "server/device/Messenger.hpp"
#include "support/LogCapture.hpp"

namespace kestrin {
namespace {

using kestrin::testing::LogCapture;

constexpr const char* IMEI = "356938035643809";

// GoogleTest builds a new fixture object for each test, so each one starts with a Messenger that
// has no queues. Tests about a missing queue use that state as it is, while the others call
// register_ first or let an append create the queue.
class MessengerTest : public ::testing::Test {
 protected:
  Messenger messenger;

  // An empty result becomes the text "<empty>", so a failed comparison prints something readable
  // instead of dereferencing an empty optional. A record that holds a DeviceMessage makes std::get
  // throw, so this suits queues of commands only.
  static std::string command_of(const std::optional<QueueRecord>& record) {
    return record ? std::get<Command>(*record).command : std::string("<empty>");
  }
};

// The operator's queue holds at most 1,000 messages: a burst beyond that drops the oldest, with one WARNING when
// the dropping begins and the number dropped logged when the queue is next taken from.
TEST_F(MessengerTest, OperatorQueueKeepsTheNewestThousandMessages) {
  const auto text = [](int n) { return "message " + std::to_string(n); };
  // Appended before the capture starts, because creating the missing queue logs a warning of its
  // own, which would spoil the count of one below.
  messenger.append("GUI", DeviceMessage{"status_msg", text(0)});
  LogCapture capture;
  for (int n = 1; n < 1500; ++n) messenger.append("GUI", DeviceMessage{"status_msg", text(n)});
  EXPECT_EQ(capture.count(spdlog::level::warn), 1u);
  EXPECT_TRUE(capture.contains(spdlog::level::warn, "Queue GUI holds 1000 messages: the oldest are dropped"));

  // Messages 0 to 1499 make 1500 appends against a limit of 1000, so 0 to 499 are gone and 500 is
  // at the front.
  EXPECT_EQ(std::get<DeviceMessage>(*messenger.pop_left("GUI")).message, text(500));
  EXPECT_TRUE(capture.contains(spdlog::level::info, "500 messages for GUI were dropped while its queue was full"));
  // Starts at 1 for message 500, already taken above; the loop then counts the other 999.
  std::size_t left = 1;
  while (messenger.pop_left("GUI")) ++left;
  EXPECT_EQ(left, kMaxOperatorMessages);

  // A later burst is reported again.
  for (int n = 0; n < 1001; ++n) messenger.append("GUI", DeviceMessage{"status_msg", text(n)});
  // The drained queue still exists, so no missing-queue warning is added. The 1001st append
  // overflows it by one, which brings the total for the whole capture to two.
  EXPECT_EQ(capture.count(spdlog::level::warn), 2u);
}

TEST_F(MessengerTest, RegisterKeepsAnExistingQueue) {
  messenger.register_(IMEI);
  messenger.append(IMEI, Command{"09"});
  // Registering again must not put an empty queue in place of the old one, or the waiting command
  // would be lost.
  messenger.register_(IMEI);
  EXPECT_TRUE(messenger.has_message(IMEI));
}

TEST_F(MessengerTest, PopOnEmptyQueueGivesNothingAndLogsNothing) {
  messenger.register_(IMEI);
  LogCapture log;
  EXPECT_FALSE(messenger.pop_left(IMEI));
  EXPECT_TRUE(log.lines().empty());
}

TEST_F(MessengerTest, PopOnMissingQueueWarns) {
  LogCapture log;
  EXPECT_FALSE(messenger.pop_left(IMEI));
  EXPECT_FALSE(messenger.pop_left("GUI"));
  EXPECT_TRUE(log.contains(spdlog::level::warn, std::string("No ") + IMEI + " key in message_queues"));
  EXPECT_TRUE(log.contains(spdlog::level::warn, "No GUI key in message_queues"));
  EXPECT_EQ(log.lines().front().logger, "Messenger");
  // A third pop must warn again: had the first one created the queue, the count would stay at two.
  EXPECT_FALSE(messenger.pop_left(IMEI));
  EXPECT_EQ(log.count(spdlog::level::warn), 3u) << "taking from a missing queue does not make it";
}

TEST_F(MessengerTest, FirstAppendCreatesTheQueueWithOneWarning) {
  LogCapture log;
  messenger.append("GUI", DeviceMessage{"info_msg", "Баланс: 10 грн"});
  messenger.append("GUI", DeviceMessage{"status_msg", "Готово"});
  // Only the first append finds no queue, so the second adds no line.
  ASSERT_EQ(log.lines().size(), 1u);
  EXPECT_TRUE(log.contains(spdlog::level::warn, "No GUI key in message_queues"));
  EXPECT_EQ(messenger.pop_left("GUI"), QueueRecord(DeviceMessage{"info_msg", "Баланс: 10 грн"}));
  EXPECT_EQ(messenger.pop_left("GUI"), QueueRecord(DeviceMessage{"status_msg", "Готово"}));
  EXPECT_FALSE(messenger.has_message("GUI"));
}

TEST_F(MessengerTest, AppendLeftAndExtendOnMissingQueueDropWithError) {
  LogCapture log;
  messenger.append_left(IMEI, Command{"09"});
  messenger.extend(IMEI, {Command{"05"}, Command{"06"}});
  // One error for each call, not for each record: extend was given two commands but logs once.
  EXPECT_EQ(log.count(spdlog::level::err), 2u);
  EXPECT_TRUE(log.contains(spdlog::level::err, std::string("No ") + IMEI + " key in message_queues"));
  EXPECT_EQ(log.count(spdlog::level::warn), 0u);
  // Registering now would bring the records to light if the failed calls had kept them somewhere.
  messenger.register_(IMEI);
  EXPECT_FALSE(messenger.has_message(IMEI)) << "nothing was kept";
}

TEST_F(MessengerTest, CommandPutBackIsTakenFirst) {
  messenger.register_(IMEI);
  messenger.append(IMEI, Command{"05"});
  messenger.append_left(IMEI, Command{"09"});
  EXPECT_EQ(command_of(messenger.pop_left(IMEI)), "09");
  EXPECT_EQ(command_of(messenger.pop_left(IMEI)), "05");
}

TEST_F(MessengerTest, ExtendKeepsOrder) {
  messenger.register_(IMEI);
  messenger.append(IMEI, Command{"01"});
  messenger.extend(IMEI, {Command{"02"}, Command{"03"}});
  EXPECT_EQ(command_of(messenger.pop_left(IMEI)), "01");
  EXPECT_EQ(command_of(messenger.pop_left(IMEI)), "02");
  EXPECT_EQ(command_of(messenger.pop_left(IMEI)), "03");
  EXPECT_FALSE(messenger.pop_left(IMEI));
}

TEST_F(MessengerTest, RemoveIfTakesOutTheMatchingRecordsAndKeepsTheOrderOfTheRest) {
  const auto is_balance = [](const QueueRecord& record) { return std::get<Command>(record).command == "09"; };
  // With no queue there is nothing to match, and the result is zero.
  EXPECT_EQ(messenger.remove_if(IMEI, is_balance), 0u);  // no queue
  messenger.register_(IMEI);
  messenger.extend(IMEI, {Command{"09"}, Command{"05"}, Command{"09"}, Command{"06"}});
  // The matches are the first and third of four records, so both removal at the front and removal
  // between two kept records are covered.
  EXPECT_EQ(messenger.remove_if(IMEI, is_balance), 2u);
  EXPECT_EQ(command_of(messenger.pop_left(IMEI)), "05");
  EXPECT_EQ(command_of(messenger.pop_left(IMEI)), "06");
  EXPECT_FALSE(messenger.pop_left(IMEI));
}

TEST_F(MessengerTest, RecordsKeepTheirFields) {
  messenger.register_(IMEI);
  // The attempt differs from the default of 3 checked below, so a queue that lost the field would
  // fail the comparison.
  const Command command{"0a", "AT+CSQ", 1};
  messenger.append(IMEI, command);
  EXPECT_EQ(messenger.pop_left(IMEI), QueueRecord(command));
  EXPECT_EQ(Command{"09"}.attempt, 3);
  EXPECT_EQ(DeviceMessage{}.msg_type, "status_msg");
}

TEST_F(MessengerTest, EachObjectHasATableOfItsOwn) {
  // Both objects use the same IMEI, so a table shared between them would show the command in the
  // fixture's messenger too.
  Messenger other;
  other.register_(IMEI);
  other.append(IMEI, Command{"04"});
  EXPECT_FALSE(messenger.has_message(IMEI));
  EXPECT_EQ(command_of(other.pop_left(IMEI)), "04");
}

TEST(DeviceMessageTest, ToJsonKeysTheMessageByItsType) {
  // The extra parentheses are needed because the macro would otherwise split its arguments at the
  // commas inside the braces.
  EXPECT_EQ((DeviceMessage{"info_msg", "Версія 1.2"}.to_json()), (nlohmann::json{{"info_msg", "Версія 1.2"}}));
  EXPECT_EQ((DeviceMessage{}.to_json()), (nlohmann::json{{"status_msg", ""}}));
}

TEST_F(MessengerTest, ConcurrentProducerAndConsumerLoseNothing) {
  constexpr int COUNT = 20000;
  // Registered before the producer starts, since the consumer may poll first and would log a
  // warning for each pop from a missing queue.
  messenger.register_(IMEI);
  std::thread producer([this] {
    for (int i = 0; i < COUNT; ++i) messenger.append(IMEI, Command{std::to_string(i)});
  });
  std::vector<int> received;
  // Bounds the polling loop: if a record were lost, the size would never reach COUNT and the test
  // would spin forever.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
  while (received.size() < COUNT && std::chrono::steady_clock::now() < deadline) {
    if (auto record = messenger.pop_left(IMEI)) received.push_back(std::stoi(std::get<Command>(*record).command));
    else std::this_thread::yield();
  }
  // Joined before the assertions, because a failed ASSERT returns at once and destroying a thread
  // that is still joinable ends the process.
  producer.join();
  ASSERT_EQ(received.size(), static_cast<std::size_t>(COUNT));
  // With a single producer, value i must arrive at position i, so this catches reordering and
  // duplicates as well as loss.
  for (int i = 0; i < COUNT; ++i) ASSERT_EQ(received[i], i);
  EXPECT_FALSE(messenger.has_message(IMEI));
}

// A device's queue, which has no bound (the operator's queue keeps only its newest messages).
TEST_F(MessengerTest, ConcurrentAppendsToAMissingQueueCreateItOnce) {
  constexpr int COUNT = 5000;
  LogCapture log;
  auto produce = [this](const char* prefix) {
    for (int i = 0; i < COUNT; ++i) messenger.append(IMEI, DeviceMessage{prefix, std::to_string(i)});
  };
  std::thread first(produce, "status_msg");
  std::thread second(produce, "info_msg");
  first.join();
  second.join();
  // Both threads may find the queue missing at the same moment, yet only one may create it. If the
  // check and the creation were separate steps, both could warn and one new queue could replace
  // the other with its records.
  EXPECT_EQ(log.count(spdlog::level::warn), 1u);
  int taken = 0;
  while (messenger.pop_left(IMEI)) ++taken;
  // All 10000 records are there, ten times the operator queue's limit, so the total also shows
  // that no bound applies to this queue.
  EXPECT_EQ(taken, 2 * COUNT);
}

}  // namespace
}  // namespace kestrin
