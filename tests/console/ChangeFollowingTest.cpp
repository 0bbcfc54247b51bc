// The console following the service's changes: the follower's long poll against a scripted service, the views and
// the bell fed live whichever view is on screen, and the fallback to the polls against a service without `changes`.
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTest>
#include <QTextBrowser>
#include <QThread>
#include <QToolButton>
#include <gtest/gtest.h>

#include "ConsoleLogin.hpp"
#include "FakeAdminService.hpp"
#include "common/utils/passwd.hpp"
#include "console/alerts/AlertsWindow.hpp"
#include "console/devices/DeviceTableModel.hpp"
#include "console/devices/DevicesWindow.hpp"
#include "console/dialogs/MsgBoxBase.hpp"
#include "console/shell/ChangeFollower.hpp"
#include "console/shell/MainWindow.hpp"
#include "console/users/UsersWindow.hpp"
#include "console/views/MyProxyModel.hpp"

namespace kestrin::console {
namespace {

using testing::FakeAdminService;
using testing::logIn;
using testing::useAdminPort;

constexpr int kGuardMs = 60000;
const QString kPassword = QStringLiteral("live-console-test");
const std::string kImei = "356789012345678";

Mapping deviceRow(const std::string& balance) { return {1, kImei, "Ворота 1", 1, balance, "12.3", "2026-12-17 10:00:00"}; }
Mapping alertSettings() {
  return {{"offline_minutes", 30}, {"min_balance", 20.0}, {"min_voltage", 11.5}, {"voltage_pulses", 3},
          {"command", ""}};
}
Mapping alertRow() {
  return {41, kImei, "Ворота 1", "low_balance", "Баланс 12.00 грн. нижче порогу 20.00 грн.", "2026-12-17 10:01:00",
          nullptr, nullptr, nullptr};
}

// What the scripted service answers besides `changes`: the login's device list, the account, nothing else.
Mapping answerOf(const Mapping& request) {
  const std::string path = request.value("path", "");
  if (path == "devices") return {{"deviceList", Mapping::array({deviceRow("12.00")})}};
  if (path == "whoami") return {{"operator", {{"name", "admin"}, {"role", "administrator"}}}};
  if (path == "alerts/settings") return {{"alert_settings", alertSettings()}};
  return Mapping::object();
}

QColor balanceColour(MainWindow& window) {
  const auto* proxy = window.devicesWindow()->proxyModel();
  return proxy->index(0, DeviceTableModel::Balance).data(Qt::ForegroundRole).value<QColor>();
}

int infoBoxes(const MainWindow& window) {
  int count = 0;
  for (auto* box : window.findChildren<MsgBoxBase*>()) count += box->isVisible() ? 1 : 0;
  return count;
}

TEST(ChangeFollowerTest, RetriesWaitLongerAfterEachFailureUpToALimit) {
  const std::vector<std::pair<int, int>> cases = {{1, 1000}, {2, 2000}, {3, 4000}, {4, 8000}, {5, 16000}, {40, 16000}};
  for (const auto& [failures, delay] : cases) EXPECT_EQ(ChangeFollower::retryDelayMs(failures), delay) << failures;
}

// The follower on a thread of its own, as the main window runs it.
class FollowerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    follower->moveToThread(&thread);
    QObject::connect(&thread, &QThread::finished, follower, &QObject::deleteLater);
    thread.start();
  }
  void TearDown() override {
    follower->stop();
    thread.quit();
    EXPECT_TRUE(thread.wait(kGuardMs)) << "a held poll ends when the follower stops";
  }
  ChannelAccess accessTo(unsigned short port) const {
    return {port, account_channel_key(kAdminAccount, utf8(kPassword)), "console-under-test"};
  }

  QThread thread;
  ChangeFollower* follower = new ChangeFollower;
  QSignalSpy received{follower, &ChangeFollower::changesReceived};
  QSignalSpy unsupported{follower, &ChangeFollower::changesUnsupported};
  QSignalSpy lost{follower, &ChangeFollower::connectionLost};
};

// Each poll sends back the cursor of the answer before it, as it came, with the console's client id.
TEST_F(FollowerTest, EachPollSendsTheLastCursorBackAndAHeldPollEndsWhenItStops) {
  FakeAdminService service(utf8(kPassword), answerOf);
  service.giveChanges({{"cursor", "c-1"}, {"full", true}, {"deviceList", Mapping::array()}});
  service.giveChanges({{"cursor", "c-2"}, {"removed", Mapping::array({kImei})}});
  follower->restart(accessTo(service.port()));
  ASSERT_TRUE(QTest::qWaitFor([&] { return service.count("changes") == 3; }, kGuardMs)) << "the third poll is held";
  ASSERT_EQ(received.count(), 2);
  EXPECT_EQ(received.at(1).at(0).value<Mapping>().value("removed", Mapping()), Mapping::array({kImei}));
  const auto requests = service.requests();
  EXPECT_EQ(requests.at(0), Mapping({{"path", "changes"}, {"client", "console-under-test"}}));
  EXPECT_EQ(requests.at(1), Mapping({{"path", "changes"}, {"client", "console-under-test"}, {"cursor", "c-1"}}));
  EXPECT_EQ(requests.at(2).value("cursor", ""), "c-2");
  EXPECT_EQ(unsupported.count(), 0);
  EXPECT_EQ(lost.count(), 0);
}

// A service that answers without a cursor does not know the request: the follower says so once and stops asking.
TEST_F(FollowerTest, AnAnswerWithoutACursorStopsTheFollowing) {
  FakeAdminService service(utf8(kPassword), answerOf, false);
  follower->restart(accessTo(service.port()));
  ASSERT_TRUE(QTest::qWaitFor([&] { return unsupported.count() == 1; }, kGuardMs));
  EXPECT_EQ(unsupported.at(0).at(0).value<Mapping>(), Mapping::object());
  EXPECT_EQ(service.count("changes"), 1);
  EXPECT_EQ(received.count(), 0);
}

// Nothing listening: each try fails, and the follower tries again after a pause.
TEST_F(FollowerTest, ALostConnectionIsToldAndTriedAgain) {
  unsigned short port = 0;
  {
    FakeAdminService gone(utf8(kPassword), answerOf);
    port = gone.port();
  }
  follower->restart(accessTo(port));
  ASSERT_TRUE(QTest::qWaitFor([&] { return lost.count() >= 2; }, kGuardMs));
  EXPECT_EQ(received.count(), 0);
}

// The main window logged in to a service that follows changes.
class LiveConsoleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    useAdminPort(service.port());
    service.giveChanges({{"cursor", "1"},
                         {"full", true},
                         {"deviceList", Mapping::array({deviceRow("12.00")})},
                         {"alerts", Mapping::array()},
                         {"alert_settings", alertSettings()}});
    ASSERT_TRUE(logIn(window, kPassword));
    ASSERT_TRUE(QTest::qWaitFor([this] { return window.followsChanges(); }, kGuardMs));
  }
  QString status() const { return window.statusLine()->toPlainText(); }

  FakeAdminService service{utf8(kPassword), answerOf};
  MainWindow window{false};
};

TEST_F(LiveConsoleTest, ANewAlertRingsTheBellWhileTheUsersViewIsOnScreen) {
  EXPECT_EQ(balanceColour(window), QColor(Qt::red)) << "12.00 is below the service's minimum of 20.00";
  window.devicesWindow()->table()->selectRow(0);
  window.devicesWindow()->openUsersWindowAction->trigger();
  ASSERT_EQ(window.stack()->currentIndex(), MainWindow::UsersView);
  EXPECT_EQ(window.devicesWindow()->alertsButton()->text(), QStringLiteral("0"));

  service.giveChanges({{"cursor", "2"},
                       {"alerts", Mapping::array({alertRow()})},
                       {"messages", Mapping::array({{{"type", "status"}, {"text", "Ворота 1: баланс 12.00 грн."}}})}});
  ASSERT_TRUE(QTest::qWaitFor([this] { return window.devicesWindow()->alertsButton()->text() == "1"; }, kGuardMs));
  EXPECT_EQ(window.stack()->currentIndex(), MainWindow::UsersView);
  const QModelIndex name = window.devicesWindow()->proxyModel()->index(0, DeviceTableModel::Name);
  EXPECT_TRUE(name.data(Qt::ToolTipRole).toString().contains(QStringLiteral("нижче порогу")));
  EXPECT_TRUE(status().contains(QStringLiteral("Ворота 1: баланс 12.00 грн.")));
  EXPECT_EQ(infoBoxes(window), 0);
}

// The devices view follows the changes, so its polls stop; the users view keeps its own.
TEST_F(LiveConsoleTest, TheDevicesViewStopsPollingAndFollowsTheChanges) {
  QSignalSpy sent(&window, &MainWindow::sendDataSignal);
  window.updateData();
  EXPECT_EQ(sent.count(), 0);
  service.giveChanges({{"cursor", "2"},
                       {"devices", Mapping::array({deviceRow("25.00")})},
                       {"alert_settings", {{"min_balance", 30.0}, {"min_voltage", 11.5}}}});
  ASSERT_TRUE(QTest::qWaitFor([this] { return window.devicesWindow()->proxyModel()->index(0, 4).data().toString() == "25.00"; },
                              kGuardMs));
  EXPECT_EQ(balanceColour(window), QColor(Qt::red)) << "the thresholds changed with it";
  window.usersWindow()->setup(1, QString::fromStdString(kImei), QStringLiteral("Ворота 1"));
  window.stack()->setCurrentIndex(MainWindow::UsersView);
  window.updateData();
  ASSERT_EQ(sent.count(), 1);
  EXPECT_EQ(sent.at(0).at(0).value<Mapping>(), Mapping({{"path", "devices/" + kImei}}));
}

struct UnknownRequestCase {
  const char* what;
  Mapping answer;
};

// A service without `changes` answers it as a path it does not know: an administrator gets nothing, another role
// the refusal. Either way the console polls as before, colours by the thresholds its login asked for and shows no
// box.
TEST(FallbackTest, AServiceWithoutChangesIsPolledAndItsThresholdsAskedFor) {
  const std::vector<UnknownRequestCase> cases = {
      {"nothing", Mapping::object()},
      {"a refusal", {{"info_msg", "Недостатньо прав для цієї дії"}}},
  };
  for (const UnknownRequestCase& unknown : cases) {
    SCOPED_TRACE(unknown.what);
    FakeAdminService service(
        utf8(kPassword),
        [&unknown](const Mapping& request) {
          return request.value("path", "") == "changes" ? unknown.answer : answerOf(request);
        },
        false);
    useAdminPort(service.port());
    MainWindow window(false);
    ASSERT_TRUE(logIn(window, kPassword));
    ASSERT_TRUE(QTest::qWaitFor([&] { return balanceColour(window) == QColor(Qt::red); }, kGuardMs))
        << "the thresholds of alerts/settings colour the balance";
    ASSERT_TRUE(QTest::qWaitFor([&] { return service.count("changes") == 1; }, kGuardMs));
    QSignalSpy sent(&window, &MainWindow::sendDataSignal);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
          window.pollTick();
          return sent.count() == 1;
        },
        kGuardMs));
    EXPECT_EQ(sent.at(0).at(0).value<Mapping>(), Mapping({{"path", "alerts"}, {"devices", true}}));
    EXPECT_FALSE(window.followsChanges());
    EXPECT_EQ(service.count("alerts/settings"), 1);
    EXPECT_EQ(infoBoxes(window), 0);
  }
}

}  // namespace
}  // namespace kestrin::console
