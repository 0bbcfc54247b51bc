// The event log writer: CSV rows in UTF-8 with CR LF, minimal quoting, one open-append-close per row.
#include <fstream>
#include <iterator>
#include <regex>

#include <gtest/gtest.h>

#include "common/Locations.hpp"
#include "server/device/EventLog.hpp"

namespace kestrin::testing {
namespace {

// Calls the event log writer directly, with no device or database, and compares the bytes it
// leaves in a file. Each test has its own file, removed before and after, so the contents are
// exactly the rows that test wrote. The tests cover quoting, the short form without a phone,
// reopening for every row and a path that cannot be opened.
class EventLog : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // Named after the running test, so tests of this class run side by side do not write to one
    // file.
    file = locations().LOG_DIR / (std::string("event-log-") + info->name() + ".log");
    std::filesystem::remove(file);
  }
  void TearDown() override { std::filesystem::remove(file); }

  std::string contents() const {
    // Binary mode, so the CR LF at the end of a row is compared unchanged.
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  std::filesystem::path file;
};

TEST_F(EventLog, RowsAreAppendedInCsvFormWithMinimalQuoting) {
  // Only a comma, a quote or a line break brings quotes, and a quote inside is doubled. Plain and
  // empty text stays bare.
  const std::vector<std::pair<std::string, std::string>> cases{
      {"Доступ дозволено", "Доступ дозволено"},
      {"Невідома команда: 0,9", "\"Невідома команда: 0,9\""},
      {"say \"hi\"", "\"say \"\"hi\"\"\""},
      {"two\nlines", "\"two\nlines\""},
      {"", ""},
  };
  std::string expected;
  for (const auto& [description, field] : cases) {
    write_to_log(file, "2023-05-01 12:00:00", "0671234567", description);
    expected += "2023-05-01 12:00:00,0671234567," + field + "\r\n";
  }
  EXPECT_EQ(contents(), expected);
}

TEST_F(EventLog, TheShortFormWritesTheCurrentTimeAndNoPhone) {
  write_to_log(file, "FTP сервер не доступний");
  // The short form takes the time from its own clock, so only its shape can be checked; ten zeros
  // stand for the missing phone.
  const std::regex row(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d,0000000000,FTP сервер не доступний\r\n)");
  EXPECT_TRUE(std::regex_match(contents(), row)) << contents();
}

// Each row opens the file anew: a log emptied or removed between rows holds only the later rows.
TEST_F(EventLog, EachRowOpensTheFileAgain) {
  write_to_log(file, "2023-05-01 12:00:00", "0000000000", "first");
  std::filesystem::remove(file);
  write_to_log(file, "2023-05-01 12:00:01", "0000000000", "second");
  EXPECT_EQ(contents(), "2023-05-01 12:00:01,0000000000,second\r\n");
  std::ofstream(file, std::ios::trunc).close();
  write_to_log(file, "2023-05-01 12:00:02", "0000000000", "third");
  EXPECT_EQ(contents(), "2023-05-01 12:00:02,0000000000,third\r\n");
}

TEST_F(EventLog, AFileThatCannotBeOpenedThrows) {
  // A folder in the file's place makes the open fail.
  std::filesystem::create_directory(file);
  EXPECT_THROW(write_to_log(file, "2023-05-01 12:00:00", "0000000000", "x"), std::runtime_error);
  std::filesystem::remove(file);
}

}  // namespace
}  // namespace kestrin::testing
