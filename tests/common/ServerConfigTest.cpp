// Service.conf on disk: creation, key folding, the two repairs with their log lines, the writer's exact text.
#include <cstdlib>

#include <gtest/gtest.h>

#include "common/ServerConfig.hpp"
#include "support/LogCapture.hpp"
#include "TempFolder.hpp"

namespace kestrin {
namespace {

using testing::LogCapture;
using testing::read_text;
using testing::write_text;

// Runs the config reader and writer on a real file and compares the returned map, the exact bytes
// left on disk and, where it matters, the log. Reading can also write: a missing file, text that
// is not an object or an absent key leaves this default text behind, while an accepted file stays
// as it was. The last test is separate and reads the admin port from the process environment.
const std::string DEFAULT_TEXT = R"({"host": "0.0.0.0", "port": "12345", "gui_port": "6000"})";

class ServerConfigTest : public ::testing::Test {
 protected:
  testing::TempFolder folder;
  // Must stay declared after folder, since members are initialised in declaration order and this
  // path is built from it. The file itself does not exist until a test or the code under test
  // writes it.
  std::filesystem::path conf = folder.path() / "Service.conf";
};

TEST_F(ServerConfigTest, DefaultsInOrder) {
  // Comparing the dumped text also checks the key order: sorted keys would put gui_port first.
  EXPECT_EQ(DEFAULT_SERVER_CONF().dump(), R"({"host":"0.0.0.0","port":"12345","gui_port":"6000"})");
}

TEST_F(ServerConfigTest, MissingFileIsCreatedWithDefaultsSilently) {
  LogCapture log;
  EXPECT_EQ(get_server_config(conf), DEFAULT_SERVER_CONF());
  EXPECT_EQ(read_text(conf), DEFAULT_TEXT);
  EXPECT_TRUE(log.lines().empty());
}

TEST_F(ServerConfigTest, KeysAreFoldedAndTheFileIsNotRewritten) {
  // The line break, the capitals and the final newline would all be lost if the reader wrote the
  // config back, so the unchanged text proves that it did not.
  const std::string text = "{\"HOST\": \"10.0.0.5\",\n \"Port\": \"2000\", \"GUI_PORT\": \"7000\", \"Extra\": [1]}\n";
  write_text(conf, text);
  LogCapture log;
  const ConfigMap config = get_server_config(conf);
  EXPECT_EQ(config.dump(), R"({"host":"10.0.0.5","port":"2000","gui_port":"7000","extra":[1]})");
  EXPECT_EQ(read_text(conf), text);
  EXPECT_TRUE(log.lines().empty());
}

TEST_F(ServerConfigTest, LaterOfTwoFoldedKeysWins) {
  write_text(conf, R"({"host": "1.1.1.1", "port": "1", "HOST": "2.2.2.2", "gui_port": "3"})");
  EXPECT_EQ(get_server_config(conf)["host"], "2.2.2.2");
}

TEST_F(ServerConfigTest, ValuesAreKeptAsParsed) {
  // A null still counts as a present key, so this file is not reset, and the numeric port is not
  // turned into a string.
  write_text(conf, R"({"host": "0.0.0.0", "port": 12345, "gui_port": null})");
  const ConfigMap config = get_server_config(conf);
  EXPECT_TRUE(config["port"].is_number_integer());
  EXPECT_EQ(config["port"], 12345);
  EXPECT_TRUE(config["gui_port"].is_null());
}

TEST_F(ServerConfigTest, TextThatIsNotAnObjectIsReset) {
  // Covers empty text, broken JSON, valid JSON of another kind and, last, a complete object
  // followed by more text. All of them take the same repair path with a single log line.
  for (const char* text : {"", "[\"0.0.0.0\", \"12345\"]", "{\"host\": ", "host=0.0.0.0", "\"text\"", "{} {}"}) {
    write_text(conf, text);
    LogCapture log;
    EXPECT_EQ(get_server_config(conf), DEFAULT_SERVER_CONF()) << text;
    EXPECT_EQ(read_text(conf), DEFAULT_TEXT) << text;
    ASSERT_EQ(log.lines().size(), 1u) << text;
    EXPECT_TRUE(log.contains(spdlog::level::err, "Error reading server config, reset to default!")) << text;
    EXPECT_EQ(log.lines().front().logger, "ServerConfig");
  }
}

TEST_F(ServerConfigTest, MissingKeyResetsEverything) {
  write_text(conf, R"({"host": "10.0.0.5", "port": "2000"})");
  LogCapture log;
  EXPECT_EQ(get_server_config(conf), DEFAULT_SERVER_CONF());
  EXPECT_EQ(read_text(conf), DEFAULT_TEXT);
  ASSERT_EQ(log.lines().size(), 1u);
  EXPECT_TRUE(log.contains(spdlog::level::err, "Rest server config to default!"));
}

TEST_F(ServerConfigTest, WriterUsesOneAsciiLine) {
  ConfigMap config = {{"host", "127.0.0.1"}, {"port", "12345"}, {"gui_port", "6000"}, {"note", "Київ \"A\""}};
  write_server_config(conf, config);
  EXPECT_EQ(read_text(conf),
            R"({"host": "127.0.0.1", "port": "12345", "gui_port": "6000", "note": "\u041a\u0438\u0457\u0432 \"A\""})");
  EXPECT_EQ(get_server_config(conf), config);
}

TEST_F(ServerConfigTest, WriterReplacesALongerFile) {
  // The old file is over 500 bytes long, so writing without truncation would leave its tail behind
  // the new text.
  write_text(conf, std::string(500, ' ') + DEFAULT_TEXT);
  write_server_config(conf, DEFAULT_SERVER_CONF());
  EXPECT_EQ(read_text(conf), DEFAULT_TEXT);
}

TEST(AdminPortTest, ValidEnvironmentValueOrSixThousand) {
  struct Case {
    const char* value;
    unsigned short port;
  };
  // A null value stands for an unset variable. 65535 is the highest port taken; 65536 falls back
  // to 6000 and does not wrap to 0. "60a" and " 6001" show that the whole text must be a number,
  // with no leading blank.
  const Case cases[] = {{nullptr, 6000}, {"", 6000},      {"6001", 6001}, {"1", 1},       {"65535", 65535},
                        {"0", 6000},     {"65536", 6000}, {"-5", 6000},   {"60a", 6000}, {" 6001", 6000}};
  const char* saved = std::getenv("KESTRIN_ADMIN_PORT");
  // Copied because the pointer from getenv may no longer be valid once setenv or unsetenv has run.
  const std::string saved_value = saved ? saved : "";
  for (const auto& c : cases) {
    if (c.value) setenv("KESTRIN_ADMIN_PORT", c.value, 1);
    else unsetenv("KESTRIN_ADMIN_PORT");
    EXPECT_EQ(admin_port(), c.port) << (c.value ? c.value : "(unset)");
  }
  // The environment belongs to the whole process, so the earlier state, set or unset, is put back
  // for later tests.
  if (saved) setenv("KESTRIN_ADMIN_PORT", saved_value.c_str(), 1);
  else unsetenv("KESTRIN_ADMIN_PORT");
}

}  // namespace
}  // namespace kestrin
