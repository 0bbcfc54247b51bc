// The alert command run with real scripts: the JSON it reads, a script that hangs (killed at the limit, the next
// alert still handed over), a missing script; and Alerts.conf read again when it changes.
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "server/alerts/AlertCommand.hpp"
#include "server/alerts/AlertStore.hpp"
#include "server/alerts/HandOver.hpp"
#include "support/LogCapture.hpp"
#include "support/Wait.hpp"

namespace kestrin::testing {
namespace {

using nlohmann::json;

class AlertHandOver : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "kestrin-alerts-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    folder = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(folder); }

  std::filesystem::path script(const std::string& name, const std::string& body) {
    const auto path = folder / name;
    std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    return path;
  }
  std::string text_of(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  static std::string alert_input(const std::string& event) {
    const alerts::Alert alert{.id = 7,
                              .imei = "350000000000001",
                              .name = "gate",
                              .kind = "low_balance",
                              .text = "Баланс 5.00 грн. нижче порогу 20.00 грн.",
                              .raised_at = "2026-12-17 10:00:00"};
    return alerts::alert_event(alert, event).dump();
  }

  // Waits for the line that a runner logs once its command has ended.
  bool logged(spdlog::level::level_enum level, const std::string& line) {
    return wait_until([&] { return log.contains(level, line); });
  }

  std::filesystem::path folder;
  LogCapture log;
};

TEST_F(AlertHandOver, TheScriptReadsTheAlertAsJson) {
  const auto out = folder / "read.json";
  const auto command = script("save", "cat > " + out.string());
  {
    alerts::HandOver hand_over([&] { return command.string(); });
    hand_over.submit(alert_input("raised"));
    ASSERT_TRUE(logged(spdlog::level::info, "Alert command " + command.string() + " exited with status 0"));
  }
  const json read = json::parse(text_of(out));
  EXPECT_EQ(read["event"], "raised");
  EXPECT_EQ(read["id"], 7);
  EXPECT_EQ(read["IMEI"], "350000000000001");
  EXPECT_EQ(read["kind"], "low_balance");
  EXPECT_EQ(read["cleared_at"], "");
}

TEST_F(AlertHandOver, AHangingScriptIsKilledAndTheNextAlertStillGoes) {
  const auto out = folder / "after.json";
  const auto hanging = script("hang", "exec sleep 600");
  const auto saving = script("save", "cat > " + out.string());
  std::string command = hanging.string();
  alerts::HandOver hand_over([&] { return command; }, {std::chrono::milliseconds(200), 1, 10});
  hand_over.submit(alert_input("raised"));
  ASSERT_TRUE(logged(spdlog::level::warn, "Alert command " + hanging.string() + " ended by signal 9"));
  EXPECT_TRUE(log.contains(spdlog::level::warn, "Alert command " + hanging.string() + " killed: it ran longer than 200 ms"));
  command = saving.string();
  hand_over.submit(alert_input("cleared"));
  ASSERT_TRUE(logged(spdlog::level::info, "Alert command " + saving.string() + " exited with status 0"));
  EXPECT_EQ(json::parse(text_of(out))["event"], "cleared");
}

TEST_F(AlertHandOver, AMissingScriptIsLogged) {
  const auto missing = folder / "nowhere";
  alerts::HandOver hand_over([&] { return missing.string(); });
  hand_over.submit(alert_input("raised"));
  EXPECT_TRUE(logged(spdlog::level::err, "Alert command " + missing.string() + " not started: No such file or directory"));
}

TEST_F(AlertHandOver, AFailingScriptsStatusIsLogged) {
  const auto failing = script("fail", "exit 3");
  alerts::HandOver hand_over([&] { return failing.string(); });
  hand_over.submit(alert_input("raised"));
  EXPECT_TRUE(logged(spdlog::level::warn, "Alert command " + failing.string() + " exited with status 3"));
}

TEST_F(AlertHandOver, BeyondTheQueueTheOldestAreDroppedWithOneWarning) {
  const auto out = folder / "seen";
  const auto gate = folder / "gate";
  const auto started = folder / "started";
  // The one runner holds the first alert until the gate file appears, while the queue overflows.
  const auto command = script("slow", "touch " + started.string() + "; while [ ! -e " + gate.string() + " ]; do sleep 0.01; done; cat >> " + out.string() +
                                          "; echo >> " + out.string());
  alerts::HandOver hand_over([&] { return command.string(); }, {std::chrono::seconds(60), 1, 2});
  hand_over.submit(R"({"n":1})");
  ASSERT_TRUE(wait_until([&] { return std::filesystem::exists(started); }));
  for (int n = 2; n <= 5; ++n) hand_over.submit("{\"n\":" + std::to_string(n) + "}");
  std::ofstream(gate).close();
  const std::string kept = "{\"n\":1}\n{\"n\":4}\n{\"n\":5}\n";
  EXPECT_TRUE(wait_until([&] { return text_of(out) == kept; })) << text_of(out);
  EXPECT_EQ(log.count(spdlog::level::warn), 1u);
}

TEST_F(AlertHandOver, AlertsConfIsReadAgainWhenItChanges) {
  const auto conf = folder / "Alerts.conf";
  alerts::AlertCommand command(conf);
  EXPECT_EQ(command.current(), "");
  std::ofstream(conf) << R"({"command": "/usr/local/bin/alert-to-chat"})";
  EXPECT_EQ(command.current(), "/usr/local/bin/alert-to-chat");
  for (const char* bad : {R"({"command": "relative/path"})", "not json at all", R"(["/bin/true"])"}) {
    std::ofstream(conf) << bad;
    EXPECT_EQ(command.current(), "") << bad;
    EXPECT_EQ(command.current(), "") << bad;
  }
  EXPECT_EQ(log.count(spdlog::level::warn), 3u) << "one warning per bad content";
  std::ofstream(conf).close();
  EXPECT_EQ(command.current(), "");
}

}  // namespace
}  // namespace kestrin::testing
