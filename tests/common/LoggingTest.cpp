// Logging: the line layout written to a file, level names, thresholds, shared named loggers, exception texts.
#include <cstdlib>
#include <regex>
#include <stdexcept>
#include <vector>

#include <gtest/gtest.h>

#include "common/Logging.hpp"
#include "support/LogCapture.hpp"
#include "TempFolder.hpp"

namespace kestrin {
namespace {

// Splits at each line feed and leaves out the line feed itself. Text after the last one is
// dropped, so a log line without its end is not counted.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
    lines.push_back(text.substr(start, end - start));
  return lines;
}

// Sends the shared loggers to a file for one test, then back to standard error at the test threshold.
class LoggingFileTest : public ::testing::Test {
 protected:
  // Acts on the loggers shared by the whole program, not on a logger of this fixture, which is why
  // TearDown has to undo it.
  void use_file(spdlog::level::level_enum threshold) { logging::setup(file, threshold); }
  // Moves the loggers back to standard error before it reads the file. Whatever is logged after
  // this call no longer reaches the file, so a test calls it once, after its last log line.
  std::vector<std::string> written() {
    logging::setup(std::nullopt, spdlog::level::trace);
    return lines_of(testing::read_text(file));
  }
  // Repeats the reset done by written(), for tests that never call it or that a failed ASSERT ends
  // early.
  void TearDown() override { logging::setup(std::nullopt, spdlog::level::trace); }

  // Must stay above file, whose initialiser uses it: members are initialised in the order of their
  // declaration.
  testing::TempFolder folder;
  std::filesystem::path file = folder.path() / "Service.log";
};

TEST_F(LoggingFileTest, LineLayout) {
  use_file(spdlog::level::info);
  const auto log = logging::get("LayoutTest");
  // Holds the number of the line directly below, which the macro records as its source line.
  // Nothing may be inserted between the two, not even a comment, or the expected number is wrong.
  const int line = __LINE__ + 1;
  SPDLOG_LOGGER_WARN(log, "Serving on {}:{}", "0.0.0.0", 12345);
  const auto lines = written();
  ASSERT_EQ(lines.size(), 1u);
  // The line number is left-aligned in four columns: 42 becomes "42" and two spaces.
  const std::string line_field = (std::to_string(line) + "    ").substr(0, 4);
  const std::regex layout(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d,\d{3}  )" + line_field +
                          R"(  WARNING  LayoutTest: Serving on 0\.0\.0\.0:12345)");
  EXPECT_TRUE(std::regex_match(lines[0], layout)) << lines[0];
}

TEST_F(LoggingFileTest, LevelNamesArePaddedToSevenColumns) {
  use_file(spdlog::level::trace);
  const auto log = logging::get("LevelTest");
  // spdlog removes the TRACE and DEBUG macros at compile time unless SPDLOG_ACTIVE_LEVEL admits
  // them, so the six expected lines also depend on how the test is built, not just on the
  // threshold set above.
  SPDLOG_LOGGER_TRACE(log, "t");
  SPDLOG_LOGGER_DEBUG(log, "d");
  SPDLOG_LOGGER_INFO(log, "i");
  SPDLOG_LOGGER_WARN(log, "w");
  SPDLOG_LOGGER_ERROR(log, "e");
  SPDLOG_LOGGER_CRITICAL(log, "c");
  const auto lines = written();
  // TRACE is written as DEBUG, as the first two lines show. CRITICAL has eight letters, one more
  // than the padded width; it is not cut, so its logger name starts one column later.
  const std::vector<std::string> expected = {"DEBUG    LevelTest: t", "DEBUG    LevelTest: d",
                                             "INFO     LevelTest: i", "WARNING  LevelTest: w",
                                             "ERROR    LevelTest: e", "CRITICAL  LevelTest: c"};
  ASSERT_EQ(lines.size(), expected.size());
  // The level starts at column 31: 23 characters of date and time with milliseconds, two spaces,
  // four for the line number and two more spaces.
  for (std::size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(lines[i].substr(31), expected[i]) << lines[i];
}

TEST_F(LoggingFileTest, LineWithoutSourceShowsZero) {
  use_file(spdlog::level::info);
  // A direct call to info() passes no source location, unlike the SPDLOG_LOGGER macros, so the
  // line field shows 0.
  logging::get("NoSource")->info("plain");
  const auto lines = written();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].substr(23), "  0     INFO     NoSource: plain");
}

TEST_F(LoggingFileTest, ThresholdAppliesToExistingAndLaterLoggers) {
  // Fetched before the setup, so the new threshold and file have to reach a logger that already
  // exists. The other one is fetched afterwards and has to take them over when it is created.
  const auto early = logging::get("EarlyLogger");
  use_file(spdlog::level::warn);
  const auto late = logging::get("LateLogger");
  SPDLOG_LOGGER_INFO(early, "hidden");
  SPDLOG_LOGGER_INFO(late, "hidden");
  SPDLOG_LOGGER_ERROR(early, "shown early");
  SPDLOG_LOGGER_ERROR(late, "shown late");
  const auto lines = written();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[0].find("EarlyLogger: shown early"), std::string::npos);
  EXPECT_NE(lines[1].find("LateLogger: shown late"), std::string::npos);
}

// A frame shown in a DEBUG line reaches the file as hexadecimal text when DEBUG is on, and nothing is written when
// it is off.
TEST_F(LoggingFileTest, FramesInDebugLinesAreWrittenOnlyWhenDebugIsOn) {
  const Bytes frame{0x02, 0x10, 0x0a};
  // Both rounds write to the same file, and setup appends to it. A frame that slipped through at
  // the info threshold would therefore make a second line, and the size check below would fail.
  for (const auto threshold : {spdlog::level::info, spdlog::level::debug}) {
    use_file(threshold);
    SPDLOG_LOGGER_DEBUG(logging::get("HexTest"), "Sent data: {}", logging::Hex{frame});
  }
  const auto lines = written();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(lines[0].ends_with("DEBUG    HexTest: Sent data: 02100a")) << lines[0];
}

TEST_F(LoggingFileTest, FileIsAppendedToAndReadableWhileOpen) {
  testing::write_text(file, "earlier line\n");
  use_file(spdlog::level::info);
  SPDLOG_LOGGER_INFO(logging::get("AppendTest"), "next");
  // Read directly and not through written(), so the loggers still have the file in use. The new
  // line must already have been flushed to be found here.
  const auto live = lines_of(testing::read_text(file));
  ASSERT_EQ(live.size(), 2u);
  EXPECT_EQ(live[0], "earlier line");
  EXPECT_NE(live[1].find("AppendTest: next"), std::string::npos);
}

// A log file that cannot be opened (here its folder is a regular file, which stops root as well) leaves the
// program running, logging to standard error with a WARNING that names the file.
TEST_F(LoggingFileTest, UnopenableFileFallsBackToStandardErrorWithAWarning) {
  testing::write_text(folder.path() / "Log", "not a folder");
  const auto unopenable = folder.path() / "Log" / "KestrinGUI.log";
  ::testing::internal::CaptureStderr();
  // Called after the capture has started, because the warning about the file is written during
  // setup itself. The warn threshold still lets that warning through.
  logging::setup(unopenable, spdlog::level::warn);
  SPDLOG_LOGGER_ERROR(logging::get("AfterFallback"), "still logged");
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("WARNING  Logging: Cannot write the log file " + unopenable.string()), std::string::npos) << err;
  EXPECT_NE(err.find("AfterFallback: still logged"), std::string::npos) << err;
}

TEST(LoggingTest, SameNameGivesSameLogger) {
  EXPECT_EQ(logging::get("Shared"), logging::get("Shared"));
  EXPECT_NE(logging::get("Shared"), logging::get("Other"));
  // The logger is also registered with spdlog under its name, so code that asks spdlog directly
  // gets the same object.
  EXPECT_EQ(spdlog::get("Shared"), logging::get("Shared"));
}

TEST(LoggingTest, CapturedLinesCarryLevelLoggerAndText) {
  // Has to exist before the line is logged in order to record it.
  testing::LogCapture capture;
  SPDLOG_LOGGER_ERROR(logging::get("CaptureTest"), "{} | bad frame", "356938035643809");
  ASSERT_EQ(capture.lines().size(), 1u);
  EXPECT_EQ(capture.lines()[0].logger, "CaptureTest");
  EXPECT_TRUE(capture.contains(spdlog::level::err, "356938035643809 | bad frame"));
}

TEST(LoggingTest, HexIsTheLowerCaseTextOfEveryByte) {
  // The expected text for 255 bytes of 0xa5 is 510 characters, which shows that a long frame is
  // not shortened.
  std::string longest;
  for (int i = 0; i < 255; ++i) longest += "a5";
  const std::vector<std::pair<Bytes, std::string>> cases{
      {{}, ""}, {{0x00}, "00"}, {{0x0c, 0x35, 0xab, 0xff}, "0c35abff"}, {Bytes(255, 0xa5), longest}};
  for (const auto& [bytes, expected] : cases) EXPECT_EQ(fmt::format("{}", logging::Hex{bytes}), expected);
}

// A type of the test's own in an unnamed namespace, so that trace() must give the readable, fully
// qualified name of a type outside the standard library.
struct CustomFailure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

TEST(LoggingTest, TraceNamesTypeAndMessage) {
  EXPECT_EQ(logging::trace(std::out_of_range("index 7")), "std::out_of_range: index 7");
  // The spelling "(anonymous namespace)" comes from the demangler of the C++ runtime in use, so
  // another toolchain may word it differently.
  EXPECT_EQ(logging::trace(CustomFailure("boom")), "kestrin::(anonymous namespace)::CustomFailure: boom");
  EXPECT_EQ(logging::trace(std::make_exception_ptr(std::invalid_argument("bad"))), "std::invalid_argument: bad");
  // A thrown int does not derive from std::exception and has no what(), so a fixed text takes the
  // place of type and message.
  EXPECT_EQ(logging::trace(std::make_exception_ptr(42)), "unknown exception");
}

TEST(LoggingTest, ThresholdFromEnvironment) {
  struct Case {
    const char* value;
    spdlog::level::level_enum level;
  };
  // A null value stands for an unset variable. Names are matched without regard to case, as
  // "WARNING" shows, while unset, empty and unknown values fall back to the level passed in, here
  // info.
  const Case cases[] = {{nullptr, spdlog::level::info},    {"debug", spdlog::level::debug},
                        {"info", spdlog::level::info},     {"warning", spdlog::level::warn},
                        {"error", spdlog::level::err},     {"critical", spdlog::level::critical},
                        {"WARNING", spdlog::level::warn},  {"verbose", spdlog::level::info},
                        {"", spdlog::level::info}};
  for (const auto& c : cases) {
    if (c.value) setenv("KESTRIN_LOG_LEVEL", c.value, 1);
    else unsetenv("KESTRIN_LOG_LEVEL");
    EXPECT_EQ(logging::threshold_from_env(spdlog::level::info), c.level) << (c.value ? c.value : "(unset)");
  }
  // Clears the value of the last case so that it does not reach tests that run later in the same
  // process.
  unsetenv("KESTRIN_LOG_LEVEL");
}

}  // namespace
}  // namespace kestrin
