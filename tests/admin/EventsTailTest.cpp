// The events request on long logs: only the newest rows are sent, numbered as in the whole log, and a
// response too long for a frame is answered with a message while the listener goes on serving.
#include <fstream>
#include <functional>
#include <sstream>

#include "AdminFixture.hpp"
#include "common/Csv.hpp"
#include "common/ipc/Client.hpp"
#include "server/admin/EventHandlers.hpp"
#include "server/device/EventLogTail.hpp"

#include "common/TempFolder.hpp"

namespace kestrin::testing {
namespace {

std::string event_row(int n) {
  return csv::format_row({"2024-01-02 03:04:05", "0501234567", "Подія " + std::to_string(n)});
}

// The whole log read as before the cut: every non-blank row numbered from 1, then the newest kMaxEventRows.
json newest_rows_of_whole_parse(const std::string& text) {
  json rows = json::array();
  std::int64_t number = 0;
  for (const csv::Row& row : csv::parse(text)) {
    if (row.empty()) continue;
    json event{++number};
    for (const std::string& field : row) event.push_back(field);
    rows.push_back(std::move(event));
  }
  if (rows.size() > admin::kMaxEventRows) rows.erase(rows.begin(), rows.end() - admin::kMaxEventRows);
  return rows;
}

class EventsTail : public AdminFixture {
 protected:
  void SetUp() override {
    AdminFixture::SetUp();
    imei = register_device();
  }
  void write_log(const std::string& text) { std::ofstream(event_log_path(imei), std::ios::binary) << text; }
  json events() { return ask({{"path", "devices/" + imei + "/events"}}).at("events_" + imei); }
  std::string imei;
};

TEST_F(EventsTail, OnlyTheNewestRowsAreSentNumberedAsInTheWholeLog) {
  struct Case {
    int rows;
    int first_number;
  };
  for (const Case c : {Case{3, 1}, Case{10'000, 1}, Case{10'001, 2}, Case{10'005, 6}}) {
    std::string text;
    for (int n = 1; n <= c.rows; ++n) text += event_row(n);
    write_log(text);
    const json rows = events();
    ASSERT_EQ(rows.size(), static_cast<std::size_t>(c.rows - c.first_number + 1)) << c.rows << " rows";
    for (std::size_t i = 0; i < rows.size(); ++i) {
      const int number = c.first_number + static_cast<int>(i);
      ASSERT_EQ(rows[i], json({number, "2024-01-02 03:04:05", "0501234567", "Подія " + std::to_string(number)}))
          << c.rows << " rows, position " << i;
    }
    EXPECT_EQ(read_text(event_log_path(imei)), text) << "the log on disk stays whole";
  }
}

// Rows around the cut whose text would mislead a reader that looks at lines or counts quotes: blank lines,
// quoted fields holding line breaks, commas and whole fake rows, a stray quote in a hand-edited plain field.
TEST_F(EventsTail, BlankLinesAndQuotedLineBreaksNearTheCutAreCountedAsTheCodecReadsThem) {
  struct Case {
    const char* name;
    std::function<std::string(int)> row;  // the text of row n, blank lines included
  };
  const auto near_cut = [](int n) { return n <= 12; };
  const std::vector<Case> cases{
      {"blank lines", [&](int n) { return (near_cut(n) ? std::string(n % 2 ? "\r\n" : "\n") : "") + event_row(n); }},
      {"quoted line breaks and commas",
       [&](int n) {
         if (!near_cut(n)) return event_row(n);
         return csv::format_row(
             {"2024-01-02 03:04:05", "0501234567", "Помилка,\r\nкод \"" + std::to_string(n) + "\"\n,"});
       }},
      {"a whole fake row inside a quoted field",
       [&](int n) {
         if (!near_cut(n)) return event_row(n);
         return csv::format_row(
             {"2024-01-02 03:04:05", "0501234567", "x\r\n\r\n2024-01-01 00:00:00,0000000000,fake\r\n"});
       }},
      {"stray quotes in plain fields",
       [&](int n) {
         if (!near_cut(n)) return event_row(n);
         return std::string("2024-01-02 03:04:05,05012\"34567,Відкрито \"") + std::to_string(n) + "\r\n";
       }},
      {"lone carriage returns",
       [&](int n) { return (near_cut(n) ? std::string("\r") : "") + event_row(n) + (n == 10'003 ? "\r" : ""); }},
  };
  for (const Case& c : cases) {
    std::string text;
    for (int n = 1; n <= 10'003; ++n) text += c.row(n);
    write_log(text);
    const json expected = newest_rows_of_whole_parse(text);
    ASSERT_EQ(expected.size(), admin::kMaxEventRows) << c.name;
    const json rows = events();
    ASSERT_EQ(rows.size(), expected.size()) << c.name;
    for (std::size_t i = 0; i < rows.size(); ++i) ASSERT_EQ(rows[i], expected[i]) << c.name << ", position " << i;
  }
}

// The events response and the device side (which looks at the last row for an RFID enrolment) read a row whose
// field holds a quoted line break, and a fake row after it, as one and the same row.
TEST_F(EventsTail, RowWithAQuotedLineBreakIsOneRowToTheEventsResponseAndToTheLastRowReader) {
  const csv::Row last{"2024-01-02 03:04:06", "00000a1b2c",
                      "Помилка\r\n2024-01-02 03:04:07,0000000000,Додано нового користувача (RFID)"};
  write_log(event_row(1) + csv::format_row(last));
  json expected{2};
  for (const std::string& field : last) expected.push_back(field);
  const json rows = events();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows.back(), expected);
  EXPECT_EQ(last_event_row(event_log_path(imei)), last);
}

TEST_F(EventsTail, ResponseAboveTheFrameLimitIsAnsweredWithAMessageAndTheListenerGoesOn) {
  constexpr std::size_t kLimit = 64 * 1024;
  std::string text;
  for (int n = 1; n <= 100; ++n) {
    text += csv::format_row({"2024-01-02 03:04:05", "0501234567", std::string(1024, 'x') + std::to_string(n)});
  }
  write_log(text);
  RunningListener listener(key, *db, state, admin::kConnectionTimeLimit, kLimit);
  const json too_large{{"status_msg", "Журнал подій завеликий для передачі"}};
  const json request{{"path", "devices/" + imei + "/events"}};
  EXPECT_EQ(ipc::request(listener.port(), key, request), too_large);
  EXPECT_EQ(ipc::request(listener.port(), key, request), too_large) << "the same poll is told again, not answered {}";
  EXPECT_TRUE(ipc::request(listener.port(), key, {{"path", "devices"}}).contains("deviceList"));
  write_log(event_row(1));
  EXPECT_EQ(
      ipc::request(listener.port(), key, request),
      json({{"events_" + imei, json::array({json::array({1, "2024-01-02 03:04:05", "0501234567", "Подія 1"})})}}));
}

// Any other response too long for a frame gets the general message; an information message riding on it
// still reaches the operator.
TEST_F(EventsTail, OtherResponseAboveTheFrameLimitGetsTheGeneralMessageAndKeepsItsInformation) {
  constexpr std::size_t kLimit = 64 * 1024;
  register_device(fresh_imei(), std::string(kLimit, 'n'));
  state.messenger.append("GUI", DeviceMessage{"info_msg", "Час на пристрої синхронізовано"});
  RunningListener listener(key, *db, state, admin::kConnectionTimeLimit, kLimit);
  EXPECT_EQ(ipc::request(listener.port(), key, {{"path", "devices"}}),
            json({{"status_msg", "Відповідь завелика для передачі"}, {"info_msg", "Час на пристрої синхронізовано"}}));
  EXPECT_EQ(ipc::request(listener.port(), key, {{"path", "devices"}}),
            json({{"status_msg", "Відповідь завелика для передачі"}}));
}

}  // namespace
}  // namespace kestrin::testing
