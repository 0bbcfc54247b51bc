// Command delivery on one connection: sends and attempts, the failure, take at admission, put-back, the
// frame size limit, balance reports (02) and command responses (06).
#include <gtest/gtest.h>

#include "device/EventsTestSupport.hpp"
#include "server/device/CommandDelivery.hpp"

namespace kestrin::testing {
namespace {

class Delivery : public ProtocolFixture {
 protected:
  // A send is announced as status_msg and a failure as info_msg. The tests compare whole messages,
  // so a wrong type fails them just as a wrong text does.
  DeviceMessage sent(const std::string& command) const {
    return {"status_msg", "Команду '" + command + "' надіслано пристрою '" + imei() + "'"};
  }
  DeviceMessage failed(const std::string& command) const {
    return {"info_msg", "Пристрою '" + imei() + "' не вдалося виконати команду '" + command + "'"};
  }
};

// The count falls with each send, and a command in flight fails at the pulse that finds it at 0.
// That same pulse then takes the next queued command, so no LifePulse is lost to the failure.
TEST_F(Delivery, QueuedCommandIsSentAtThreeLifePulsesAndFailsAtTheFourthWhileTheNextOneGoesOut) {
  queue(make_command("09"));
  queue(make_command("06"));
  const std::vector<std::pair<Bytes, std::vector<DeviceMessage>>> expected{
      {Bytes{0x09}, {sent("09")}},
      {Bytes{0x09}, {sent("09")}},
      {Bytes{0x09}, {sent("09")}},
      {Bytes{0x06}, {failed("09"), sent("06")}},
  };
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE("LifePulse " + std::to_string(i + 1));
    EXPECT_EQ(life_pulse(), expected[i].first);
    EXPECT_EQ(gui_messages(), expected[i].second);
  }
  ASSERT_TRUE(device->message);
  EXPECT_EQ(device->message->command, "06");
  // 06 has been sent once, at the fourth pulse, so 2 of its 3 attempts remain.
  EXPECT_EQ(device->message->attempt, 2);
}

TEST_F(Delivery, AFailedCommandWithNothingQueuedLeavesTheLifePulseToItsCommonReply) {
  // With 0 attempts left the command in flight is not sent again; the pulse only reports the
  // failure.
  set_in_flight("06", 0);
  EXPECT_EQ(life_pulse(), Bytes{0x00});
  EXPECT_EQ(gui_messages(), std::vector{failed("06")});
  EXPECT_FALSE(device->message);
}

TEST_F(Delivery, TakeAtAdmissionRegistersTheQueueAndTakesTheFirstCommandWithItsCount) {
  queue(make_command("06", 1));
  queue(make_command("09"));
  take_at_admission(*device);
  ASSERT_TRUE(device->message);
  // Taking is not sending: the count of 1 is unchanged and no GUI message appears.
  EXPECT_EQ(*device->message, (make_command("06", 1)));
  EXPECT_EQ(queued(), std::vector{make_command("09")});
  EXPECT_TRUE(gui_messages().empty());
}

TEST_F(Delivery, TakeAtAdmissionWithoutAQueueCreatesAnEmptyOne) {
  take_at_admission(*device);
  EXPECT_FALSE(device->message);
  // Putting a command back needs a registered queue for the IMEI. Admission has to create one even
  // when nothing waits, and the log check below confirms that the queue was found.
  state.messenger.append_left(kImei, Command{"06"});  // as a command put back at the connection's end
  EXPECT_EQ(queued(), std::vector{Command{"06"}});
  EXPECT_FALSE(logged_containing("key in message_queues"));
}

TEST_F(Delivery, ACommandTakenAtAdmissionWaitsForTheFirstLifePulse) {
  queue(make_command("09"));
  take_at_admission(*device);
  // An event frame gets its own reply and does not trigger the waiting command; only a LifePulse
  // does.
  EXPECT_EQ(process(0x05, "01"), Bytes{0x00});
  EXPECT_TRUE(gui_messages().empty());
  EXPECT_EQ(life_pulse(), Bytes{0x09});
  EXPECT_EQ(gui_messages(), std::vector{sent("09")});
}

// The command returns ahead of those already waiting and keeps its remaining count, here 1. For 08
// the slot in flight is cleared as well, but nothing goes back to the queue.
TEST_F(Delivery, PutBackReturnsEveryCommandButTheFirmwareUpdateToTheFront) {
  struct Case {
    std::string command;
    std::vector<Command> queue_after;
  };
  const std::vector<Case> cases{
      {"06", {make_command("06", 1), make_command("09")}},
      {"0a", {make_command("0a", 1), make_command("09")}},
      {"08", {make_command("09")}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    state.messenger.register_(kImei);
    // Each expected list is the whole queue, so nothing may remain in it from the case before.
    queue(make_command("09"));
    set_in_flight(c.command, 1);
    put_back(*device);
    EXPECT_FALSE(device->message);
    EXPECT_EQ(queued(), c.queue_after);
    EXPECT_TRUE(gui_messages().empty());
  }
}

TEST_F(Delivery, PutBackWithoutACommandChangesNothing) {
  state.messenger.register_(kImei);
  put_back(*device);
  EXPECT_FALSE(state.messenger.has_message(kImei));
}

TEST_F(Delivery, APutBackCommandKeepsItsCountOnTheNextConnection) {
  state.messenger.register_(kImei);
  queue(make_command("06"));
  EXPECT_EQ(life_pulse(), Bytes{0x06});
  EXPECT_EQ(life_pulse(), Bytes{0x06});
  put_back(*device);
  // A new device object stands for the reconnect, while state and its queues live on. The old
  // object is destroyed only after the new one is built, so reading its row_id here is valid.
  device = std::make_unique<TRAVIK>(kImei, device->row_id, *db, state, [this] { return now; });
  take_at_admission(*device);
  // Drops the messages of the first two sends, so that the next check sees only the third.
  gui_messages();
  EXPECT_EQ(life_pulse(), Bytes{0x06});
  EXPECT_EQ(gui_messages(), std::vector{sent("06")});
  EXPECT_EQ(life_pulse(), Bytes{0x00});
  EXPECT_EQ(gui_messages(), std::vector{failed("06")});
}

// The count is checked for a command already in flight, not for one that this pulse takes from the
// queue. A queued command with 0 left therefore still goes out once and fails at the next pulse,
// unlike one in flight with 0.
TEST_F(Delivery, ACommandWithNoAttemptsLeftTakenFromTheQueueIsSentOnceMore) {
  queue(make_command("05", 0));
  EXPECT_EQ(life_pulse(), Bytes{0x05});
  EXPECT_EQ(gui_messages(), std::vector{sent("05")});
  EXPECT_EQ(life_pulse(), Bytes{0x00});
  EXPECT_EQ(gui_messages(), std::vector{failed("05")});
}

TEST_F(Delivery, ThePayloadFollowsTheCodeAsUtf8) {
  queue(make_command("0a", 3, "AT+CIPSTATUS\r\n"));
  const Bytes expected{0x0a, 'A', 'T', '+', 'C', 'I', 'P', 'S', 'T', 'A', 'T', 'U', 'S', '\r', '\n'};
  EXPECT_EQ(life_pulse(), expected);
}

// A packet of 255 bytes fits one frame; a longer one is never sent and fails at once.
TEST_F(Delivery, APacketLongerThanOneFrameFailsAndTheLifePulseGoesOn) {
  // The command code takes one byte of the packet: 254 characters make 255 bytes, which still
  // fits, and 255 make 256, which does not.
  const std::string fits(254, 'A');
  const std::string too_long(255, 'A');
  const std::string too_long_error =
      imei() + " | Command packet of 256 bytes exceeds 255 bytes and is not sent: '0a'";
  {
    SCOPED_TRACE("exactly 255 bytes");
    queue(make_command("0a", 3, fits));
    const Bytes reply = life_pulse();
    EXPECT_EQ(reply.size(), 255u);
    EXPECT_EQ(gui_messages(), std::vector{sent("0a")});
    // A sent command stays in flight until it is answered or fails, so each block clears it for
    // the next one.
    device->message.reset();
  }
  {
    SCOPED_TRACE("in flight, another command queued");
    // Two attempts remain, yet the command fails at the first pulse: sending it again could not
    // make it shorter.
    device->message = make_command("0a", 2, too_long);
    queue(make_command("09"));
    EXPECT_EQ(life_pulse(), Bytes{0x09});
    EXPECT_EQ(gui_messages(), (std::vector{failed("0a"), sent("09")}));
    EXPECT_TRUE(log.contains(spdlog::level::err, too_long_error));
    // If 09 stayed in flight, the next pulse would send it again instead of turning to the queue.
    device->message.reset();
  }
  {
    SCOPED_TRACE("taken from the queue, then the next queued command");
    queue(make_command("0a", 3, too_long));
    queue(make_command("06"));
    EXPECT_EQ(life_pulse(), Bytes{0x06});
    EXPECT_EQ(gui_messages(), (std::vector{failed("0a"), sent("06")}));
    device->message.reset();
  }
  {
    SCOPED_TRACE("nothing else due");
    queue(make_command("0a", 3, too_long));
    EXPECT_EQ(life_pulse(), Bytes{0x00});
    EXPECT_EQ(gui_messages(), std::vector{failed("0a")});
    EXPECT_FALSE(device->message);
  }
}

// The payload is a big-endian count of hundredths of any length shown here: 04e2 is 1250, stored
// as 12.50 and shown as 12.5, and 0000006e is 110, stored as 1.10. The stored form keeps both
// decimals, the message drops a last zero but keeps one decimal.
TEST_F(Delivery, BalanceReportIsStoredWithTwoDecimalsAndAnsweredWithTheShortestAmount) {
  struct Case {
    std::string hex;
    std::string stored;
    std::string amount;
  };
  const std::vector<Case> cases{
      {"04e2", "12.50", "12.5"}, {"04b0", "12.00", "12.0"}, {"04b5", "12.05", "12.05"},
      {"07", "0.07", "0.07"},    {"00", "0.00", "0.0"},     {"0000006e", "1.10", "1.1"},
      {"0186a0", "1000.00", "1000.0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.hex);
    // Only a report that answers 09 produces the GUI message, and it also ends the command, so
    // each case sets it anew.
    set_in_flight("09", 1);
    EXPECT_EQ(process(0x02, c.hex), Bytes{0x00});
    EXPECT_EQ(stored_balance(), c.stored);
    const DeviceMessage expected{"info_msg", "Баланс пристрою " + imei() + ": " + c.amount + " грн."};
    EXPECT_EQ(gui_messages(), std::vector{expected});
    EXPECT_FALSE(device->message);
  }
}

TEST_F(Delivery, BalanceIsStoredWithoutAMessageWhenNoBalanceCommandIsInFlight) {
  EXPECT_EQ(process(0x02, "04e2"), Bytes{0x00});
  EXPECT_EQ(stored_balance(), "12.50");
  // Another command in flight is no reason for a message either, and the report must not complete
  // it.
  set_in_flight("06");
  EXPECT_EQ(process(0x02, "04b0"), Bytes{0x00});
  EXPECT_EQ(stored_balance(), "12.00");
  EXPECT_TRUE(gui_messages().empty());
  EXPECT_EQ(device->message->command, "06");
}

TEST_F(Delivery, ABalanceReportBetweenTwoSendsCompletesTheCommand) {
  queue(make_command("09"));
  EXPECT_EQ(life_pulse(), Bytes{0x09});
  EXPECT_EQ(process(0x02, "04e2"), Bytes{0x00});
  // 09 still had two attempts, but the report completed it, so this pulse has nothing to send.
  EXPECT_EQ(life_pulse(), Bytes{0x00});
  EXPECT_EQ(gui_messages(), (std::vector<DeviceMessage>{
                                sent("09"), {"info_msg", "Баланс пристрою " + imei() + ": 12.5 грн."}}));
}

TEST_F(Delivery, AnEmptyBalanceReportFailsTheFrameAndLeavesTheBalance) {
  process(0x02, "04e2");
  set_in_flight("09");
  // The exception comes before anything is changed: the earlier balance stays stored and 09 stays
  // in flight.
  EXPECT_THROW(process(0x02, ""), std::invalid_argument);
  EXPECT_EQ(stored_balance(), "12.50");
  EXPECT_EQ(device->message->command, "09");
}

// The reply to 05 is shown as hex and the reply to 0a as a byte-string literal, so 4f4b0d0a reads
// OK\r\n. Codes are compared with their case: 0A does not count as 0a and stays in flight, as 09
// does.
TEST_F(Delivery, CommandResponseCompletesOnlyTheFirmwareAndModemCommands) {
  struct Case {
    std::optional<std::string> in_flight;
    std::string response_hex;
    std::vector<DeviceMessage> messages;
    bool stays;
  };
  const std::vector<Case> cases{
      {"05", "0102ab", {{"info_msg", "Версія прошивки пристрою '" + imei() + "': 0102ab"}}, false},
      {"0a", "4f4b0d0a", {{"info_msg", imei() + " Modem response: 'b'OK\\r\\n''"}}, false},
      {"09", "4f4b", {}, true},
      {"0A", "4f4b", {}, true},
      {std::nullopt, "4f4b", {}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in_flight.value_or("none"));
    // The cases with 09 and 0A leave their command in flight, and the last case needs none.
    device->message.reset();
    if (c.in_flight) set_in_flight(*c.in_flight);
    EXPECT_EQ(process(0x06, c.response_hex), Bytes{0x00});
    EXPECT_EQ(gui_messages(), c.messages);
    EXPECT_EQ(device->message.has_value(), c.stays);
  }
}

TEST(RenderBytesLiteral, WritesAPythonStyleByteStringLiteral) {
  // Single quotes are used unless the text holds a single quote and no double one; with both, the
  // single quote is escaped. Bytes outside the range from space to ~ become \x with two digits,
  // apart from short forms such as \t. The explicit length 3 keeps the zero byte, which would
  // otherwise end the string.
  const std::vector<std::pair<std::string, std::string>> cases{
      {"", "b''"},
      {"OK\r\n", "b'OK\\r\\n'"},
      {"it's", "b\"it's\""},
      {"say \"hi\"", "b'say \"hi\"'"},
      {"'\"", "b'\\'\"'"},
      {"a\\b", "b'a\\\\b'"},
      {"\t", "b'\\t'"},
      {std::string("\0\x1f\x7f", 3), "b'\\x00\\x1f\\x7f'"},
      {"\xff\x80 ~", "b'\\xff\\x80 ~'"},
  };
  for (const auto& [input, expected] : cases) {
    const Bytes bytes(input.begin(), input.end());
    EXPECT_EQ(render_bytes_literal(bytes), expected) << expected;
  }
}

TEST(ShortestAmount, KeepsAtLeastOneDecimal) {
  // Only a zero in the second decimal is dropped: 1250 gives 12.5 and 1200 gives 12.0, while 1205
  // keeps both digits. Below ten hundredths the first decimal is padded, so 7 gives 0.07 and not
  // 0.7.
  const std::vector<std::pair<std::uint64_t, std::string>> cases{
      {1250, "12.5"}, {1200, "12.0"}, {1205, "12.05"}, {7, "0.07"}, {0, "0.0"}, {10, "0.1"}, {123456, "1234.56"},
  };
  for (const auto& [hundredths, expected] : cases) EXPECT_EQ(shortest_amount(hundredths), expected) << hundredths;
}

}  // namespace
}  // namespace kestrin::testing
