// Device error reports (mode 05): unknown codes, repairs of the users table, settling of the in-flight
// command and the event log rows.
#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

#include "device/EventsTestSupport.hpp"
#include "server/device/DeviceErrors.hpp"

namespace kestrin::testing {
namespace {

// Sends mode 05 frames with an error code and checks what each changes: the users table, the
// in-flight command, the operator's messages and the event log. Every report is answered with 00,
// whatever the code does. The tests set up users and commands that a wrongly chosen repair would
// visibly alter, so an unchanged state is real evidence. Where cases share a device, the state an
// earlier case leaves behind is cleared first if it would count in the next.
class DeviceErrorReports : public ProtocolFixture {
 protected:
  // An event log row written by an error report at the connection's current time.
  csv::Row row(const std::string& description) const { return {local_datetime_text(now), "0000000000", description}; }

  // Keeps the row_id order of users(), so the tests can tell which row was taken first.
  std::vector<std::int64_t> user_ids() {
    std::vector<std::int64_t> ids;
    for (const auto& user : users()) ids.push_back(user.user_id);
    return ids;
  }
};

TEST_F(DeviceErrorReports, AMessageThatIsNoErrorCodeIsOnlyLogged) {
  // A sent user with index 1000 would be moved by code 04, and an in-flight 0A would be dropped by
  // code 06, so treating an unknown message as either would show.
  add_user(make_user(1000, "0671234567", Actions::ADD, Status::SENT));
  set_in_flight("0A");
  // Besides wrong lengths and the empty message, these include 09, 10 and 17, which lie right
  // beside the known codes 08 and 16.
  for (const std::string message : {"09", "0102", "", "ff", "10", "17"}) {
    SCOPED_TRACE(message);
    EXPECT_EQ(process(0x05, message), Bytes{0x00});
    EXPECT_TRUE(log.contains(spdlog::level::warn, imei() + " | Unknown device error code: " + message));
  }
  EXPECT_EQ(user_ids(), std::vector<std::int64_t>{1000});
  EXPECT_EQ(device->message->command, "0A");
  EXPECT_TRUE(event_log().empty());
  EXPECT_TRUE(gui_messages().empty());
}

TEST_F(DeviceErrorReports, CodesWithoutEffectChangeNothing) {
  // A sent deletion is what code 03 would remove, so this row shows that 01, 02 and 05 do not act
  // like it.
  add_user(make_user(1000, "0671234567", Actions::DELETE, Status::SENT));
  set_in_flight("0A");
  for (const std::string message : {"01", "02", "05"}) {
    EXPECT_EQ(process(0x05, message), Bytes{0x00});
  }
  EXPECT_FALSE(logged_containing("Unknown device error code"));
  EXPECT_EQ(user_ids(), std::vector<std::int64_t>{1000});
  EXPECT_EQ(device->message->command, "0A");
  EXPECT_TRUE(event_log().empty());
}

// The row must be both a deletion and already sent. User 1 is a deletion not yet sent and user 2
// is sent but an update, so the first report removes 3, the second 4, and the third finds nothing
// to remove.
TEST_F(DeviceErrorReports, EmptyEntryTakesTheFirstPendingDeletionAsDone) {
  add_user(make_user(1, "0000000001", Actions::DELETE, Status::NEW));
  add_user(make_user(2, "0000000002", Actions::UPDATE, Status::SENT));
  add_user(make_user(3, "0000000003", Actions::DELETE, Status::SENT));
  add_user(make_user(4, "0000000004", Actions::DELETE, Status::SENT));
  EXPECT_EQ(process(0x05, "03"), Bytes{0x00});
  EXPECT_EQ(user_ids(), (std::vector<std::int64_t>{1, 2, 4}));
  EXPECT_EQ(process(0x05, "03"), Bytes{0x00});
  EXPECT_EQ(user_ids(), (std::vector<std::int64_t>{1, 2}));
  EXPECT_EQ(process(0x05, "03"), Bytes{0x00});
  EXPECT_EQ(user_ids(), (std::vector<std::int64_t>{1, 2}));
}

// Only the first sent row is looked at, and only an index out of range is replaced. The moved user
// goes back to NEW under its new index.
TEST_F(DeviceErrorReports, InvalidIndexMovesTheFirstSentUserToTheLowestIndexNoRowHolds) {
  struct Case {
    std::string name;
    std::vector<UserRecord> before;
    std::vector<std::pair<std::int64_t, Status>> after;  // user_id and status by row_id
    std::string info;
  };
  // The last digit of the id completes the phone to ten characters.
  const auto done = [](std::int64_t id) { return make_user(id, "000000000" + std::to_string(id % 10), Actions::OK,
                                                           Status::DONE); };
  const auto sent = [](std::int64_t id) { return make_user(id, "0671234567", Actions::ADD, Status::SENT); };
  // With 1 to 3 taken, 1000 becomes 4; with only 2 taken, 0 becomes 1, the gap below it. A row
  // waiting for deletion still holds its index. When the first sent row has the valid index 7,
  // nothing changes, though 1000 stands behind it.
  const std::vector<Case> cases{
      {"indexes 1 to 3 in use", {done(1), done(2), done(3), sent(1000)},
       {{1, Status::DONE}, {2, Status::DONE}, {3, Status::DONE}, {4, Status::NEW}},
       "index out of range: 1000. Changed to 4"},
      {"an index held by a pending deletion is not free",
       {make_user(1, "0000000001", Actions::DELETE, Status::NEW), done(2), done(3), sent(1000)},
       {{1, Status::NEW}, {2, Status::DONE}, {3, Status::DONE}, {4, Status::NEW}},
       "index out of range: 1000. Changed to 4"},
      {"index 0", {sent(0), done(2)}, {{1, Status::NEW}, {2, Status::DONE}}, "index out of range: 0. Changed to 1"},
      {"a negative index", {sent(-5)}, {{1, Status::NEW}}, "index out of range: -5. Changed to 1"},
      {"the first sent row has a valid index", {sent(7), sent(1000)}, {{7, Status::SENT}, {1000, Status::SENT}}, ""},
      {"no sent row", {make_user(1000, "0671234567", Actions::ADD, Status::NEW)}, {{1000, Status::NEW}}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    users::delete_all(*db, kImei);
    for (const auto& user : c.before) add_user(user);
    // A new capture for each case, made after the users are stored, so the count of info lines
    // covers this report alone.
    const LogCapture lines;
    EXPECT_EQ(process(0x05, "04"), Bytes{0x00});
    std::vector<std::pair<std::int64_t, Status>> after;
    for (const auto& user : users()) after.emplace_back(user.user_id, static_cast<Status>(user.status));
    EXPECT_EQ(after, c.after);
    if (c.info.empty()) {
      EXPECT_EQ(lines.count(spdlog::level::info), 0u);
    } else {
      EXPECT_TRUE(lines.contains(spdlog::level::info, imei() + " | " + c.info));
    }
  }
}

TEST_F(DeviceErrorReports, InvalidIndexWithEveryIndexInUseRemovesTheUser) {
  // Fills indexes 1 to 999 in one statement; the recursion stops when i reaches 999. Adding i to
  // 1000000000 gives each user a different ten-digit phone.
  write_users(*db, kImei,
              "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 999)"
              " INSERT INTO device_users (imei, user_id, phone) SELECT ?1, i, CAST(1000000000 + i AS TEXT) FROM n");
  add_user(make_user(1000, "0671234567", Actions::ADD, Status::SENT));
  EXPECT_EQ(process(0x05, "04"), Bytes{0x00});
  const auto ids = user_ids();
  EXPECT_EQ(ids.size(), 999u);
  // Rows come in row_id order and user 1000 was added last, so 999 at the end shows that it was
  // the one removed.
  EXPECT_EQ(ids.back(), 999);
  EXPECT_TRUE(log.contains(spdlog::level::info, imei() + " | index out of range: 1000. No free indexes are available"));
}

TEST_F(DeviceErrorReports, InvalidCommandDropsOnlyATextThatIsNoCommandCode) {
  struct Case {
    std::optional<std::string> in_flight;
    bool dropped;
  };
  // The codes are compared with their case: 0A is unknown and dropped, while 0a is a command and
  // stays.
  for (const Case& c : std::vector<Case>{{"0A", true}, {"zz", true}, {"09", false}, {"0a", false},
                                         {std::nullopt, false}}) {
    const std::string command = c.in_flight.value_or("none");
    SCOPED_TRACE(command);
    // Rows are appended, so the log of the case before has to go.
    std::filesystem::remove(event_log_path(kImei));
    // A known command survives its case and would still be in flight in the next one.
    device->message.reset();
    if (c.in_flight) set_in_flight(*c.in_flight);
    EXPECT_EQ(process(0x05, "06"), Bytes{0x00});
    if (c.dropped) {
      EXPECT_FALSE(device->message);
      EXPECT_EQ(event_log(), std::vector<csv::Row>{row("Невідома команда: " + command)});
      const DeviceMessage expected{"status_msg", "Invalid command: '" + command + "'"};
      EXPECT_EQ(gui_messages(), std::vector{expected});
    } else {
      // A known command is still there; with none in flight, none has appeared.
      EXPECT_EQ(device->message.has_value(), c.in_flight.has_value());
      EXPECT_TRUE(event_log().empty());
      EXPECT_TRUE(gui_messages().empty());
    }
  }
}

TEST_F(DeviceErrorReports, AKnownCommandSurvivesInvalidCommandAndIsSentAgain) {
  queue(make_command("09"));
  EXPECT_EQ(life_pulse(), Bytes{0x09});
  EXPECT_EQ(process(0x05, "06"), Bytes{0x00});
  EXPECT_EQ(life_pulse(), Bytes{0x09});
  // Each send uses one attempt and the report in between uses none: two sends out of three leave
  // 1.
  EXPECT_EQ(device->message->attempt, 1);
}

TEST_F(DeviceErrorReports, ADescriptionWithACommaIsQuotedInTheLog) {
  set_in_flight("0,9");
  process(0x05, "06");
  // Reads the raw bytes, because event_log() parses the rows and the quotes would be lost. Binary
  // mode keeps the CR LF as written.
  std::ifstream in(event_log_path(kImei), std::ios::binary);
  const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  EXPECT_EQ(text, local_datetime_text(now) + ",0000000000,\"Невідома команда: 0,9\"\r\n");
}

TEST_F(DeviceErrorReports, BalanceErrorsWriteTheirRowAndLeaveTheCommand) {
  set_in_flight("09");
  EXPECT_EQ(process(0x05, "07"), Bytes{0x00});
  EXPECT_EQ(process(0x05, "08"), Bytes{0x00});
  EXPECT_EQ(event_log(), (std::vector<csv::Row>{row("Не вдалось отримати баланс"), row("Wrong service language")}));
  EXPECT_EQ(device->message->command, "09");
  EXPECT_TRUE(gui_messages().empty());
}

TEST_F(DeviceErrorReports, FtpErrorEndsTheInFlightCommandAndWritesItsRow) {
  struct Case {
    std::optional<std::string> in_flight;
    std::vector<DeviceMessage> messages;
  };
  // Codes 07 and 08 have a failure text of their own. The balance command ends too, but the
  // operator gets no message. With nothing in flight only the log row is written.
  const std::vector<Case> cases{
      {"07", {{"info_msg", "Не вдалося завантажити ARM на пристрій '" + imei() + "'."}}},
      {"08", {{"info_msg", "Не вдалося оновити прошивку пристрою '" + imei() + "'."}}},
      {"09", {}},
      {std::nullopt, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in_flight.value_or("none"));
    std::filesystem::remove(event_log_path(kImei));
    if (c.in_flight) set_in_flight(*c.in_flight);
    EXPECT_EQ(process(0x05, "16"), Bytes{0x00});
    // Checked in every case, so the last one, which sets no command, starts with none in flight.
    EXPECT_FALSE(device->message);
    EXPECT_EQ(gui_messages(), c.messages);
    EXPECT_EQ(event_log(), std::vector<csv::Row>{row("FTP сервер не доступний")});
  }
}

// The report is handled and answered; only its row is missing, with an ERROR line saying so.
TEST_F(DeviceErrorReports, AnUnwritableLogIsReportedAndTheFrameAnswered) {
  // On Linux /dev/full can be opened, but writing to it fails for lack of space, so the failure
  // comes at the write and not at the open.
  std::filesystem::create_symlink("/dev/full", event_log_path(kImei));
  LogCapture capture;
  EXPECT_EQ(process(0x05, "07"), Bytes{0x00});
  EXPECT_EQ(capture.count(spdlog::level::err), 1u);
  // Removes the link itself, not the device file it points to.
  std::filesystem::remove(event_log_path(kImei));
}

}  // namespace
}  // namespace kestrin::testing
