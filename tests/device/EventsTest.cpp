// Device events: decoding, descriptions, the effect of each code on the users table and the in-flight
// command, batches of mode 01 and their event log rows.
#include <filesystem>

#include <functional>

#include <gtest/gtest.h>

#include "device/EventsTestSupport.hpp"
#include "server/device/Events.hpp"

namespace kestrin::testing {
namespace {

// Tests events at two levels. The decode and description tests work on a single text without a
// device; the others send mode 01 frames to a device and look at the users table, the in-flight
// command, the operator's messages and the event log. A frame holds any number of 24-character
// events, handled in order, each taking effect before its log row is written. The expected log
// times are those carried by the events, not the connection's clock.
constexpr const char* kPhone = "0671234567";
constexpr const char* kOther = "0501112233";

// Two characters of code, ten of phone, then the date as yymmddhhmmss. The code is lowered, so 0A
// and 0a are one event.
TEST(EventDecode, CutsCodePhoneAndDate) {
  const Event event = Event::decode("0A0671234567230501120304");
  EXPECT_EQ(event.event_code, "0a");
  EXPECT_EQ(event.phone_number, "0671234567");
  EXPECT_EQ(event.event_datetime, "2023-05-01 12:03:04");
}

TEST(EventDecode, RefusesAnyLengthButTwentyFour) {
  // Nothing at all, one character too few (23) and one too many (25).
  for (const std::string text : {"", "01067123456723050112030", "0106712345672305011203045"}) {
    try {
      Event::decode(text);
      // Reached only if decode accepts the text; without it a missing exception would pass
      // unnoticed.
      ADD_FAILURE() << "decoded " << text;
    } catch (const std::invalid_argument& error) {
      EXPECT_STREQ(error.what(), "The event should have exactly 24 character");
    }
  }
}

TEST(EventDecode, ADateThatIsNoRealDateTimeBecomesTheYear2000) {
  // The first two are real: 29 February 2024 exists, and year 99 is read as 2099. The rest each
  // break one part, such as 29 February in 2023, month 13, day 00, hour 24, minute 60 or a letter
  // among the digits. The whole date is then replaced, not only the bad part.
  const std::vector<std::pair<std::string, std::string>> cases{
      {"240229235959", "2024-02-29 23:59:59"}, {"991231000000", "2099-12-31 00:00:00"},
      {"230229120000", "2000-01-01 00:00:00"}, {"230230120000", "2000-01-01 00:00:00"},
      {"231301120000", "2000-01-01 00:00:00"}, {"230001120000", "2000-01-01 00:00:00"},
      {"230100120000", "2000-01-01 00:00:00"}, {"230501240000", "2000-01-01 00:00:00"},
      {"230501126000", "2000-01-01 00:00:00"}, {"230501120060", "2000-01-01 00:00:00"},
      {"2305011200a0", "2000-01-01 00:00:00"}, {"2a0501120000", "2000-01-01 00:00:00"},
  };
  for (const auto& [date, expected] : cases) {
    EXPECT_EQ(Event::decode(event_hex("01", kPhone, date)).event_datetime, expected) << date;
  }
}

TEST(EventDescription, EveryCodeOfTheTableAndTheFallback) {
  // The codes 0e, 10 and 1f have no text of their own and get the fallback, which names the code.
  const std::vector<std::pair<std::string, std::string>> cases{
      {"01", "Доступ дозволено"},
      {"02", "Відмовлено у доступі"},
      {"03", "Невідомий номер телефону/RFID"},
      {"04", "Додано нового користувача"},
      {"05", "Дані користувача оновлено"},
      {"06", "Користувача видалено"},
      {"07", "Всіх користувачів видалено"},
      {"08", "AMR завантажено"},
      {"09", "Зміна дати"},
      {"0a", "Додано користувача (SMS)"},
      {"0b", "Всіх користувачів видалено (SMS)"},
      {"0c", "Користувача видалено (SMS)"},
      {"0d", "Додано нового користувача (RFID)"},
      {"11", "Видалення неіснуючого користувача (SMS)"},
      {"12", "Користувач вже існує (RFID)"},
      {"13", "Недостатньо вільної пам'яті (RFID)"},
      {"14", "Не вдалось синхронізувати час з NTP сервером"},
      {"15", "Помилка оновлення прошивки"},
      {"16", "FTP сервер не доступний"},
      {"0e", "Невідомий код події: 0e"},
      {"10", "Невідомий код події: 10"},
      {"1f", "Невідомий код події: 1f"},
  };
  for (const auto& [code, description] : cases) {
    EXPECT_EQ(Event::decode(event_hex(code, kPhone)).get_description(), description) << code;
  }
}

class Events : public ProtocolFixture {
 protected:
  // The database numbers the rows, and the numbers differ from the records the cases are built of,
  // so they are cleared before comparing. The order by row_id remains.
  std::vector<UserRecord> users_without_row_ids() {
    auto rows = users();
    for (auto& row : rows) row.row_id = 0;
    return rows;
  }
  void reset_users() { users::delete_all(*db, kImei); }
};

// Works on a copy, so the records shared by several cases stay as they were.
UserRecord with(UserRecord user, Actions action, Status status) {
  user.action = static_cast<std::int64_t>(action);
  user.status = static_cast<std::int64_t>(status);
  return user;
}

TEST_F(Events, EffectsOnTheUsersTable) {
  const auto p_sent_add = make_user(1, kPhone, Actions::ADD, Status::SENT);
  const auto q_sent_delete = make_user(2, kOther, Actions::DELETE, Status::SENT);
  // The trailing argument is the attempts left: event 01 brings this user from 2 to 1. The capital
  // letters in the phone test that a lower-case phone in an event still finds the stored one.
  const auto p_caps = make_user(3, "ABCDEF0123", Actions::UPDATE, Status::SENT, 2);
  struct Case {
    std::string name;
    std::vector<UserRecord> before;
    std::string code;
    std::string phone;
    std::vector<UserRecord> after;
  };
  // Most confirmations need a row already sent; one still NEW is left alone. For 06 the phone's
  // first row decides for all its sent rows: with WAIT first, the deletion behind it becomes DONE
  // and is not removed, while a sent deletion alone is removed. Code 0c removes every row of the
  // phone whatever its status.
  const std::vector<Case> cases{
      {"01 decreases the attempts of this phone",
       {make_user(1, kPhone, Actions::OK, Status::DONE, 2), make_user(2, kOther, Actions::OK, Status::DONE, 2)},
       "01", kPhone,
       {make_user(1, kPhone, Actions::OK, Status::DONE, 1), make_user(2, kOther, Actions::OK, Status::DONE, 2)}},
      {"01 stops at zero",
       {make_user(1, kPhone, Actions::OK, Status::DONE, 0)}, "01", kPhone,
       {make_user(1, kPhone, Actions::OK, Status::DONE, 0)}},
      {"04 confirms a sent record", {p_sent_add, q_sent_delete}, "04", kPhone,
       {with(p_sent_add, Actions::OK, Status::DONE), q_sent_delete}},
      {"05 confirms a sent record", {make_user(1, kPhone, Actions::UPDATE, Status::SENT)}, "05", kPhone,
       {make_user(1, kPhone, Actions::OK, Status::DONE)}},
      {"04 leaves a record not yet sent", {make_user(1, kPhone, Actions::ADD, Status::NEW)}, "04", kPhone,
       {make_user(1, kPhone, Actions::ADD, Status::NEW)}},
      {"06 removes a sent deletion", {make_user(1, kPhone, Actions::DELETE, Status::SENT), q_sent_delete}, "06",
       kPhone, {q_sent_delete}},
      {"06 keeps a waiting user as DONE", {make_user(1, kPhone, Actions::WAIT, Status::SENT)}, "06", kPhone,
       {make_user(1, kPhone, Actions::WAIT, Status::DONE)}},
      {"06 follows the first row: WAIT settles every sent row of the phone",
       {make_user(1, kPhone, Actions::WAIT, Status::SENT), make_user(2, kPhone, Actions::DELETE, Status::SENT)},
       "06", kPhone,
       {make_user(1, kPhone, Actions::WAIT, Status::DONE), make_user(2, kPhone, Actions::DELETE, Status::DONE)}},
      {"06 leaves an update", {make_user(1, kPhone, Actions::UPDATE, Status::SENT)}, "06", kPhone,
       {make_user(1, kPhone, Actions::UPDATE, Status::SENT)}},
      {"06 leaves a deletion not yet sent", {make_user(1, kPhone, Actions::DELETE, Status::NEW)}, "06", kPhone,
       {make_user(1, kPhone, Actions::DELETE, Status::NEW)}},
      {"06 for a phone without rows", {q_sent_delete}, "06", kPhone, {q_sent_delete}},
      {"07 removes every user", {p_sent_add, q_sent_delete}, "07", kPhone, {}},
      {"0b removes every user", {p_sent_add, q_sent_delete}, "0b", kPhone, {}},
      {"0c removes the rows of this phone",
       {p_sent_add, q_sent_delete, make_user(3, kPhone, Actions::OK, Status::DONE)}, "0c", kPhone,
       {q_sent_delete}},
      {"02 changes nothing", {p_sent_add}, "02", kPhone, {p_sent_add}},
      {"1f changes nothing", {p_sent_add}, "1f", kPhone, {p_sent_add}},
      {"a lower-case phone confirms a stored capital one", {p_caps}, "05", "abcdef0123",
       {with(p_caps, Actions::OK, Status::DONE)}},
      {"a lower-case phone removes a stored capital one", {p_caps, p_sent_add}, "0c", "abcdef0123", {p_sent_add}},
      {"a lower-case phone counts down a stored capital one", {p_caps}, "01", "abcdef0123",
       {make_user(3, "ABCDEF0123", Actions::UPDATE, Status::SENT, 1)}},
      {"a lower-case phone confirms a stored capital deletion",
       {make_user(3, "ABCDEF0123", Actions::DELETE, Status::SENT)}, "06", "abcdef0123", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    reset_users();
    for (const auto& user : c.before) add_user(user);
    // The answer is the same whether or not the event finds a row to change.
    EXPECT_EQ(process(0x01, event_hex(c.code, c.phone)), Bytes{0x00});
    // The full list is compared, so a change to another phone's row fails the case too.
    EXPECT_EQ(users_without_row_ids(), c.after);
  }
}

// An event ends only the command it answers: 07 ends 03, 08 ends 07 and 09 ends 06. Any other
// command stays in flight with no message. Event 0b always tells the operator that the users are
// gone, but ends nothing, not even 03.
TEST_F(Events, EffectsOnTheInFlightCommand) {
  const std::string all_deleted = "Всіх користувачів пристрою '" + imei() + "' видалено.";
  struct Case {
    std::string code;
    std::optional<std::string> in_flight;
    std::vector<DeviceMessage> messages;
    // False both when the event ends the command and when none was in flight.
    bool stays;
  };
  const std::vector<Case> cases{
      {"07", "03", {{"info_msg", all_deleted}}, false},
      {"07", "09", {}, true},
      {"07", std::nullopt, {}, false},
      {"08", "07", {{"info_msg", "AMR завандажено на пристрою '" + imei() + "'."}}, false},
      {"08", "06", {}, true},
      {"09", "06", {{"info_msg", "Час на пристрої '" + imei() + "' синхронізовано"}}, false},
      {"09", "07", {}, true},
      {"0b", "09", {{"status_msg", all_deleted}}, true},
      {"0b", "03", {{"status_msg", all_deleted}}, true},
      {"0b", std::nullopt, {{"status_msg", all_deleted}}, false},
      {"04", "03", {}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code + " with " + c.in_flight.value_or("none"));
    // Cases that keep their command would otherwise pass it on to the next one.
    device->message.reset();
    if (c.in_flight) set_in_flight(*c.in_flight);
    EXPECT_EQ(process(0x01, event_hex(c.code, kPhone)), Bytes{0x00});
    EXPECT_EQ(gui_messages(), c.messages);
    // An ASSERT, because the check below reads the command and must not run on an empty optional.
    ASSERT_EQ(device->message.has_value(), c.stays);
    if (c.stays) {
      EXPECT_EQ(device->message->command, *c.in_flight);
    }
  }
}

TEST_F(Events, ABatchIsHandledInOrderWithOneLogRowPerEvent) {
  add_user(make_user(1, kPhone, Actions::ADD, Status::SENT));
  add_user(make_user(2, kOther, Actions::DELETE, Status::SENT));
  // Two events of 24 characters make 48. The first confirms user 1, the second completes the
  // deletion of user 2, so one row is left.
  const std::string batch = event_hex("04", kPhone, "230501120000") + event_hex("06", kOther, "230501120105");
  ASSERT_EQ(batch.size(), 48u);
  EXPECT_EQ(process(0x01, batch), Bytes{0x00});
  const auto rows = users();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].status, static_cast<std::int64_t>(Status::DONE));
  EXPECT_EQ(rows[0].action, static_cast<std::int64_t>(Actions::OK));
  EXPECT_EQ(event_log(), (std::vector<csv::Row>{{"2023-05-01 12:00:00", kPhone, "Додано нового користувача"},
                                               {"2023-05-01 12:01:05", kOther, "Користувача видалено"}}));
}

TEST_F(Events, ABatchWhoseLengthIsNoMultipleOf24IsRefusedWhole) {
  add_user(make_user(1, kPhone, Actions::ADD, Status::SENT));
  // One whole event and two characters more, 26 in all. The length is checked before any event is
  // handled, so even the complete first one has no effect and no row.
  const std::string message = event_hex("04", kPhone) + "00";
  ASSERT_EQ(message.size(), 26u);
  EXPECT_EQ(process(0x01, message), (Bytes{0x10, 0x02}));
  EXPECT_TRUE(log.contains(spdlog::level::err, imei() + " | Message length error: " + message));
  EXPECT_FALSE(std::filesystem::exists(event_log_path(kImei)));
  EXPECT_EQ(users()[0].status, static_cast<std::int64_t>(Status::SENT));
}

// Zero is a multiple of 24, so an empty message is a valid batch of no events and gets the normal
// answer.
TEST_F(Events, AnEmptyBatchIsAnsweredWithoutRows) {
  EXPECT_EQ(process(0x01, ""), Bytes{0x00});
  EXPECT_TRUE(event_log().empty());
}

TEST_F(Events, BadDatesAndUnknownCodesStillGetTheirRow) {
  // The first event is dated 30 February, so its row carries the replacement date; the second has
  // a code without a description and is logged with the fallback text.
  EXPECT_EQ(process(0x01, event_hex("01", kPhone, "230230120000") + event_hex("1f", kOther, "230501120000")),
            Bytes{0x00});
  EXPECT_EQ(event_log(), (std::vector<csv::Row>{{"2000-01-01 00:00:00", kPhone, "Доступ дозволено"},
                                               {"2023-05-01 12:00:00", kOther, "Невідомий код події: 1f"}}));
}

TEST_F(Events, RfidEventsWriteDebugLines) {
  process(0x01, event_hex("0d", kPhone) + event_hex("13", kPhone));
  EXPECT_TRUE(log.contains(spdlog::level::debug, imei() + " | Event code 0d: New user added (RFID)"));
  EXPECT_TRUE(log.contains(spdlog::level::debug, imei() + " | Event code 13: No free space for new user (RFID)"));
}

// A log that cannot be written loses only its rows: every event of the batch takes effect and is answered.
TEST_F(Events, AnUnwritableLogIsReportedAndTheBatchGoesOn) {
  struct Case {
    const char* name;
    // Puts something at the log's path that makes the writing fail in the way the case names.
    std::function<void(const std::filesystem::path&)> spoil;
    const char* failure;
  };
  // The folder fails when the file is opened; /dev/full opens but refuses the data on Linux. Both
  // paths in the writer are covered, each with its own error text.
  const Case cases[] = {
      {"a folder in its place", [](const auto& log) { std::filesystem::create_directory(log); }, "Cannot open"},
      {"a full disk", [](const auto& log) { std::filesystem::create_symlink("/dev/full", log); }, "Cannot write"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The users of the case before are DONE already and would hide an event that had no effect.
    users::delete_all(*db, kImei);
    add_user(make_user(1, kPhone, Actions::ADD, Status::SENT));
    add_user(make_user(2, kOther, Actions::ADD, Status::SENT));
    c.spoil(event_log_path(kImei));
    // Made just before the frame, so the lines counted below belong to this batch.
    LogCapture capture;
    EXPECT_EQ(process(0x01, event_hex("04", kPhone) + event_hex("04", kOther)), Bytes{0x00});
    // User 2 being DONE shows that the lost row of the first event did not stop the second.
    for (const auto& row : users()) EXPECT_EQ(row.status, static_cast<std::int64_t>(Status::DONE));
    std::size_t errors = 0;
    for (const auto& line : capture.lines()) {
      if (line.level != spdlog::level::err) continue;
      ++errors;
      // rfind with position 0 only looks at the start of the line, so this is a prefix check; what
      // follows the prefix is left open.
      EXPECT_EQ(line.text.rfind(std::string(kImei) + " | " + c.failure + " the event log", 0), 0u) << line.text;
    }
    // One error for each event, not one for the batch.
    EXPECT_EQ(errors, 2u);
    // Frees the path, so that the next case can put its link there.
    std::filesystem::remove(event_log_path(kImei));
  }
}

TEST_F(Events, ADatabaseFailureMidBatchKeepsTheEarlierEventsAndTheirRows) {
  // Event 02 does not touch the users table and still works without it; 04 needs the table and
  // fails.
  db->execute("DROP TABLE device_users");
  // The exception leaves the batch at its second event and reaches the test through the future in
  // process(). The third event would have succeeded but is never handled.
  EXPECT_THROW(process(0x01, event_hex("02", kPhone) + event_hex("04", kOther) + event_hex("02", kOther)),
               DatabaseError);
  // The first row was already in the file when the failure came. The failed 04 has no row, since
  // its effect comes before its row.
  EXPECT_EQ(event_log(), (std::vector<csv::Row>{{"2023-05-01 12:00:00", kPhone, "Відмовлено у доступі"}}));
}

}  // namespace
}  // namespace kestrin::testing
