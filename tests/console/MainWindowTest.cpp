// The main window against the real service: login, failures while logged in, the dispatch of responses to the
// status line, boxes, views and settings window, polling and navigation.
#include <cstdlib>
#include <optional>

#include <QAbstractItemView>
#include <QColor>
#include <QApplication>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTest>
#include <QTextBrowser>
#include <QTimer>
#include <gtest/gtest.h>

#include "ConsoleLogin.hpp"
#include "ModalDriver.hpp"
#include "console/devices/DevicesWindow.hpp"
#include "console/dialogs/MsgBoxBase.hpp"
#include "console/events/EventLogWindow.hpp"
#include "console/settings/SettingWindow.hpp"
#include "console/shell/MainWindow.hpp"
#include "console/users/UsersWindow.hpp"
#include "support/E2eService.hpp"
#include "support/LogCapture.hpp"

namespace kestrin::console {
namespace {

using testing::ModalDriver;
using testing::logIn;
using testing::passwordOf;
using testing::useAdminPort;

// Drives real main windows in two ways. The service tests log in to a running service, or fail to,
// and wait in the event loop for what its answers change; modal dialogs are answered by a
// ModalDriver whose steps are queued before the action that opens them. The detached tests cut the
// window's outgoing signal, feed responses straight into processData and read the requests it
// would have sent from a signal spy. Both kinds judge the result by the status line, the boxes,
// the current view and its rows.
constexpr int kGuardMs = 60000;
const QString kImei = QStringLiteral("356789012345678");

QString statusText(const MainWindow& window) { return window.statusLine()->toPlainText(); }

// The visible information boxes over the window.
int infoBoxes(const MainWindow& window) {
  // Boxes are picked by their title, and hidden ones are left out: a closed box can remain a child
  // of the window until the event loop deletes it.
  int count = 0;
  for (auto* box : window.findChildren<MsgBoxBase*>()) {
    count += box->isVisible() && box->windowTitle() == QStringLiteral("Info") ? 1 : 0;
  }
  return count;
}

// The rows a view's table shows, or nothing while the view has no table.
std::optional<int> shownRows(QWidget* view) {
  // An absent table and an empty one are different answers: nullopt lets a test skip, while 0 is a
  // row count it can check.
  auto* table = view->findChild<QAbstractItemView*>();
  if (table == nullptr || table->model() == nullptr) return std::nullopt;
  return table->model()->rowCount();
}

struct FailedLogin {
  QString title;
  QString text;
};

// Logs in with a password that fails, reads the failure box, clicks "OK", then cancels the login dialog that follows.
FailedLogin failLogin(MainWindow& window, const QString& password) {
  // The steps are queued before login() is called, so each dialog finds its answer ready. They
  // write into the local `failed`, which is why waitDone comes before the return.
  FailedLogin failed;
  ModalDriver driver;
  driver.then(ModalDriver::isLoginDialog(), ModalDriver::typePasswordAndLogIn(password))
      .then(ModalDriver::isBox(QStringLiteral("login_error")),
            [&](QWidget* w) {
              // Title and text are copied before "OK" is clicked, because the box need not outlive
              // the click.
              failed.title = w->windowTitle();
              failed.text = static_cast<MsgBoxBase*>(w)->text();
              ModalDriver::clickButton(QStringLiteral("OK"))(w);
            })
      .then(ModalDriver::isLoginDialog(), ModalDriver::clickButton(QStringLiteral("Скасувати")));
  window.login();
  // EXPECT and not ASSERT: a googletest assertion that returns early can be used only in a
  // function returning void.
  EXPECT_TRUE(driver.waitDone(kGuardMs));
  EXPECT_TRUE(driver.unexpected().isEmpty()) << driver.unexpected().join(", ").toStdString();
  return failed;
}

// The fields are told apart by position alone; the braces build a list, not an object, since the
// elements are not pairs of key and value.
Mapping deviceRow() { return {1, utf8(kImei), "Ворота 1", 1, "12.50", "12.3", "2026-12-16 10:00:00"}; }
Mapping userRow() { return {1, 5, "0501234567", 0, 30, 30, 1, "n1", "n2", "", "", "", "", 0, 0}; }

// One service is started for the whole suite and shared by its tests, so what a test creates
// there, such as a device, is still present for the tests that run after it. A test that has to
// stop the service starts one of its own instead.
class MainWindowServiceTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { service_ = new e2e::E2eService; }
  static void TearDownTestSuite() {
    delete service_;
    service_ = nullptr;
  }
  // The port is set before the test body constructs its window.
  void SetUp() override { useAdminPort(*service_); }

  static inline e2e::E2eService* service_ = nullptr;
};

TEST_F(MainWindowServiceTest, RightPasswordLogsInAndStartsPolling) {
  MainWindow window(false);
  EXPECT_EQ(window.windowTitle(), QStringLiteral("Kestrin"));
  EXPECT_EQ(window.stack()->count(), 3);
  EXPECT_EQ(window.stack()->currentIndex(), MainWindow::DevicesView);
  EXPECT_FALSE(window.updateTimer()->isActive());
  ASSERT_TRUE(logIn(window, passwordOf(*service_)));
  EXPECT_EQ(window.updateTimer()->interval(), 5000);
  EXPECT_TRUE(statusText(window).contains(QStringLiteral("З'єднання з сервером встановлено")));
  // Success is written in black; the test of the wrong password expects #a80905 for a failure.
  EXPECT_TRUE(window.statusLine()->toHtml().contains(QStringLiteral("#000000")));
  EXPECT_EQ(infoBoxes(window), 0);
}

TEST_F(MainWindowServiceTest, ATickWhileThePollIsUnansweredSendsNothing) {
  MainWindow window(false);
  ASSERT_TRUE(logIn(window, passwordOf(*service_)));
  // With the timer stopped, the explicit calls of pollTick are the only ticks, and the requests
  // can be counted exactly.
  window.updateTimer()->stop();
  // The users view polls its device's users; the devices view follows the service's changes instead.
  window.usersWindow()->setup(7, kImei, QStringLiteral("Ворота"));
  window.stack()->setCurrentIndex(MainWindow::UsersView);
  // The spy is set up after the view is chosen, so nothing sent on the way there is counted.
  QSignalSpy sent(&window, &MainWindow::sendDataSignal);
  // The answers come back through the event loop, which does not run between these ticks.
  window.pollTick();
  window.pollTick();
  // Two ticks, one request: the second tick finds the first poll still unanswered and sends
  // nothing.
  ASSERT_EQ(sent.count(), 1);
  // This request goes out beside the poll and brings the count to 2, so two answers are now
  // outstanding.
  emit window.sendDataSignal(Mapping{{"path", "devices"}});
  // The wait runs the event loop, which lets the answers in, and ticks again on each pass. Ticks
  // that come too early add nothing; the first one allowed to poll raises the count from 2 to 3
  // and ends the wait.
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        window.pollTick();
        return sent.count() == 3;
      },
      kGuardMs))
      << "a tick after all the answers polls again";
  EXPECT_EQ(sent.count(), 3);
  EXPECT_EQ(sent.at(2).at(0).value<Mapping>(), Mapping({{"path", "devices/" + utf8(kImei)}}));
}

TEST_F(MainWindowServiceTest, ServiceMessagesReachTheStatusLineAndABox) {
  MainWindow window(false);
  ASSERT_TRUE(logIn(window, passwordOf(*service_)));
  const Mapping create{{"path", "devices/" + utf8(kImei) + "/create"}, {"IMEI", utf8(kImei)}, {"name", "Ворота"}};
  // The device is created directly first, so the window's identical request is the duplicate that
  // makes the service answer with a message.
  service_->request(create);
  emit window.sendDataSignal(create);
  ASSERT_TRUE(QTest::qWaitFor([&window] { return infoBoxes(window) == 1; }, kGuardMs));
  EXPECT_TRUE(statusText(window).contains(QStringLiteral("Вказаний IMEI вже існує")));
}

TEST_F(MainWindowServiceTest, WrongPasswordShowsTheBoxThenTheLoginDialogAgain) {
  MainWindow window(false);
  const FailedLogin failed = failLogin(window, QStringLiteral("wrong"));
  EXPECT_EQ(failed.title, QStringLiteral("Помилка входу"));
  EXPECT_EQ(failed.text, QStringLiteral("Не вірний пароль"));
  EXPECT_TRUE(statusText(window).contains(QStringLiteral("Не вдалось підключитися до сервера")));
  EXPECT_TRUE(window.statusLine()->toHtml().contains(QStringLiteral("#a80905"), Qt::CaseInsensitive));
  EXPECT_FALSE(window.updateTimer()->isActive());
  EXPECT_FALSE(window.isVisible()) << "a rejected login dialog closes the window";
}

TEST(MainWindowTest, NoServiceShowsTheConnectionBoxAndLogsTheFailure) {
  kestrin::testing::LogCapture log;
  // A port on which no service was started, so the login fails at the connection and not at the
  // password.
  useAdminPort(e2e::free_port());
  MainWindow window(false);
  const FailedLogin failed = failLogin(window, QStringLiteral("any"));
  EXPECT_EQ(failed.title, QStringLiteral("Помилка з'єднання"));
  EXPECT_EQ(failed.text, QStringLiteral("Не вдалось підключитися до сервера"));
  EXPECT_EQ(log.count(spdlog::level::err), 1u);
  // The typed password is the word "any", so it can be searched for in each captured line.
  for (const auto& line : log.lines()) EXPECT_EQ(line.text.find("any"), std::string::npos) << "password logged";
}

TEST(MainWindowTest, ServiceStoppedWhileLoggedInGivesOneBoxAndStopsPolling) {
  e2e::E2eService service;
  useAdminPort(service);
  MainWindow window(false);
  ASSERT_TRUE(logIn(window, passwordOf(service)));
  // Stopped only after the login has succeeded, so that the failure meets a window that is logged
  // in and polling.
  ASSERT_EQ(service.stop(), 0);

  int boxes = 0;
  QString text;
  ModalDriver driver;
  driver
      .then(ModalDriver::isBox(QStringLiteral("login_error")),
            [&](QWidget* w) {
              ++boxes;
              text = static_cast<MsgBoxBase*>(w)->text();
              // Both failure reports are in before the box is answered: the second must not open another box.
              EXPECT_TRUE(QTest::qWaitFor(
                  [&window] { return statusText(window).count(QStringLiteral("Не вдалось підключитися")) >= 2; },
                  kGuardMs));
              EXPECT_FALSE(window.updateTimer()->isActive());
              ModalDriver::clickButton(QStringLiteral("OK"))(w);
            })
      .then(ModalDriver::isLoginDialog(), ModalDriver::clickButton(QStringLiteral("Скасувати")));
  // Two requests meet the stopped service and fail one after the other. The status line takes both
  // reports, while the operator gets a single box.
  emit window.sendDataSignal(Mapping{{"path", "devices"}});
  emit window.sendDataSignal(Mapping{{"path", "devices"}});
  ASSERT_TRUE(driver.waitDone(kGuardMs));
  EXPECT_EQ(boxes, 1);
  EXPECT_EQ(text, QStringLiteral("З'єднання з сервером розірвано"));
  EXPECT_FALSE(window.updateTimer()->isActive());
  EXPECT_TRUE(driver.unexpected().isEmpty()) << driver.unexpected().join(", ").toStdString();
}

// The cell's text colour as the operator sees it through the devices view's filter.
QColor shownColour(MainWindow& window, int row, int column) {
  const QAbstractItemModel* model = window.devicesWindow()->table()->model();
  return model->index(row, column).data(Qt::ForegroundRole).value<QColor>();
}

TEST(MainWindowConnectionTest, TheViewsAreStaleFromALostConnectionUntilTheNextLoginRefreshesThem) {
  e2e::E2eService service;
  const std::string imei = utf8(kImei);
  // The device exists before the window logs in, so its row can come with the first data and needs
  // no action in the window.
  service.request({{"path", "devices/" + imei + "/create"}, {"IMEI", imei}, {"name", "Ворота"}});
  useAdminPort(service);
  MainWindow window(false);
  ASSERT_TRUE(logIn(window, passwordOf(service)));
  // The pointer is kept through the lost connection and the second login, so the test relies on
  // the table keeping the same model throughout.
  QAbstractItemModel* devices = window.devicesWindow()->table()->model();
  ASSERT_TRUE(QTest::qWaitFor([&] { return devices->rowCount() == 1; }, kGuardMs));
  ASSERT_EQ(shownColour(window, 0, 3), QColor(Qt::red)) << "the device is offline";
  ASSERT_EQ(service.stop(), 0);

  // These two are filled while the failure box is open, between the loss and the new login, the
  // one time when the stale rows can be seen.
  QColor staleColour;
  QString staleName;
  ModalDriver driver;
  driver
      .then(ModalDriver::isBox(QStringLiteral("login_error")),
            [&](QWidget* box) {
              staleColour = shownColour(window, 0, 3);
              staleName = devices->index(0, 2).data().toString();
              ModalDriver::clickButton(QStringLiteral("OK"))(box);
            })
      .then(ModalDriver::isLoginDialog(), [&](QWidget* dialog) {
        // The order matters: the service must run again before it can take the rename, and the
        // rename must be done before the password is typed. The new name can then reach the table
        // only through data fetched after the loss.
        service.start();
        service.request({{"path", "devices/" + imei + "/rename"}, {"new_name", "Ворота двору"}});
        ModalDriver::typePasswordAndLogIn(passwordOf(service))(dialog);
      });
  // The window is made to send a request so that it meets the stopped service at once and need not
  // wait for its next poll.
  emit window.sendDataSignal(Mapping{{"path", "devices"}});
  ASSERT_TRUE(driver.waitDone(kGuardMs));
  EXPECT_TRUE(driver.unexpected().isEmpty()) << driver.unexpected().join(", ").toStdString();
  EXPECT_EQ(staleColour, QColor(Qt::gray)) << "the rows stay, greyed";
  EXPECT_EQ(staleName, QStringLiteral("Ворота"));
  EXPECT_EQ(statusText(window).count(QStringLiteral("З'єднання з сервером втрачено")), 1);

  // The rows arrive some time after the login dialog is done, so the new name is awaited and not
  // read at once.
  ASSERT_TRUE(QTest::qWaitFor([&] { return devices->index(0, 2).data().toString() == "Ворота двору"; }, kGuardMs))
      << "the login brings fresh rows";
  EXPECT_NE(shownColour(window, 0, 3), QColor(Qt::gray));
  EXPECT_TRUE(window.updateTimer()->isActive());
}

// A window whose requests go nowhere: the dispatch and navigation tests look only at what it emits.
class DetachedWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Disconnects every receiver of the signal, so it has to come before the spy is attached; the
    // other way round the spy would be cut off too and record nothing.
    QObject::disconnect(&window, &MainWindow::sendDataSignal, nullptr, nullptr);
    requests = std::make_unique<QSignalSpy>(&window, &MainWindow::sendDataSignal);
  }
  Mapping request(int i) const { return requests->at(i).at(0).value<Mapping>(); }
  QString status() const { return statusText(window); }

  // Declared before the spy and so destroyed after it: the spy never outlives the window it
  // watches.
  MainWindow window{false};
  std::unique_ptr<QSignalSpy> requests;
};

TEST_F(DetachedWindowTest, EmptyResponseChangesNothing) {
  window.processData(Mapping::object());
  // A default Mapping is null, not an empty object; processData has to accept both.
  window.processData(Mapping());
  EXPECT_TRUE(window.statusLine()->document()->isEmpty());
  EXPECT_EQ(infoBoxes(window), 0);
}

TEST_F(DetachedWindowTest, StatusMessageWinsOverInformationMessage) {
  // With both keys present the information text is dropped altogether: it reaches neither the
  // status line nor a box.
  window.processData({{"status_msg", "Команду поставлено в чергу"}, {"info_msg", "Баланс 12.50"}});
  EXPECT_TRUE(status().contains(QStringLiteral("Команду поставлено в чергу")));
  EXPECT_FALSE(status().contains(QStringLiteral("Баланс")));
  EXPECT_EQ(infoBoxes(window), 0);
  window.processData({{"message", "Пароль змінено"}});
  EXPECT_TRUE(status().endsWith(QStringLiteral(" Пароль змінено")));
}

TEST_F(DetachedWindowTest, UsersViewMessagesReachTheStatusLineAsPlainText) {
  // The text looks like markup on purpose: had the status line taken it as HTML, the tags would be
  // missing from its plain text.
  emit window.usersWindow()->statusMessage(QStringLiteral("Файл <b>a&b</b>.txt: пропущено рядків: 2"));
  EXPECT_TRUE(status().endsWith(QStringLiteral(" Файл <b>a&b</b>.txt: пропущено рядків: 2")));
}

TEST_F(DetachedWindowTest, InformationMessageWithDeviceListOpensABoxAndUpdatesTheDevices) {
  window.processData({{"info_msg", "Версія прошивки 2.1"}, {"deviceList", Mapping::array({deviceRow()})}});
  // One response carries both a message and a device list, and both parts must take effect; the
  // rows are checked at the end of the test.
  EXPECT_TRUE(status().contains(QStringLiteral("Версія прошивки 2.1")));
  ASSERT_EQ(infoBoxes(window), 1);
  auto* box = window.findChild<MsgBoxBase*>();
  EXPECT_EQ(box->text(), QStringLiteral("Версія прошивки 2.1"));
  EXPECT_EQ(box->windowModality(), Qt::WindowModal);
  window.processData({{"info_msg", "Баланс 3.00"}});
  EXPECT_EQ(infoBoxes(window), 1) << "the box on screen takes the next message";
  EXPECT_EQ(box->text(), QStringLiteral("Версія прошивки 2.1\nБаланс 3.00"));
  ModalDriver::clickButton(QStringLiteral("OK"))(box);
  // The closed box is deleted by the event loop. Waiting until it is gone ensures that the
  // findChild below can only return the new box.
  EXPECT_TRUE(QTest::qWaitFor([this] { return window.findChildren<MsgBoxBase*>().isEmpty(); }, kGuardMs));
  window.processData({{"info_msg", "Баланс 4.00"}});
  ASSERT_EQ(infoBoxes(window), 1) << "a message after the box closed opens a new one";
  EXPECT_EQ(window.findChild<MsgBoxBase*>()->text(), QStringLiteral("Баланс 4.00"));
  const auto rows = shownRows(window.devicesWindow());
  if (!rows) GTEST_SKIP() << "the devices view has no table yet";
  EXPECT_EQ(*rows, 1);
}

// Two consoles asking eight gates for their balance: every answer reaches each console as waiting messages. Each
// goes on the status line, in order, then the handler's own; the information ones share one box.
TEST_F(DetachedWindowTest, WaitingMessagesReachTheStatusLineInOrderAndTheInformationOnesShareOneBox) {
  Mapping waiting = Mapping::array();
  for (int gate = 1; gate <= 8; ++gate) {
    // Odd gates give information messages and even ones status messages, so all eight belong on
    // the status line and 1, 3, 5 and 7 in the box.
    waiting.push_back({{"type", gate % 2 ? "info" : "status"}, {"text", "Ворота " + std::to_string(gate) + ": баланс"}});
  }
  window.processData({{"messages", waiting}, {"status_msg", "Команду поставлено в чергу"}, {"info_msg", "Власне"}});
  QStringList shown;
  // Each line has two space-separated fields before its message; section 2 onwards is the message
  // itself, so the comparison does not depend on them.
  for (const QString& line : status().split(QLatin1Char('\n'))) shown << line.section(QLatin1Char(' '), 2);
  QStringList expected;
  for (int gate = 1; gate <= 8; ++gate) expected << QStringLiteral("Ворота %1: баланс").arg(gate);
  // The handler's information text "Власне" is missing from the expected lines and from the box,
  // because a status text came with it.
  expected << QStringLiteral("Команду поставлено в чергу");
  EXPECT_EQ(shown, expected) << "the handler's own status line still wins over its information line";
  ASSERT_EQ(infoBoxes(window), 1);
  auto* box = window.findChild<MsgBoxBase*>();
  EXPECT_EQ(box->text(), QStringLiteral("Ворота 1: баланс\nВорота 3: баланс\nВорота 5: баланс\nВорота 7: баланс"));
  window.processData({{"messages", Mapping::array({{{"type", "info"}, {"text", "Ворота 9: баланс"}}})}});
  EXPECT_EQ(infoBoxes(window), 1);
  EXPECT_TRUE(box->text().endsWith(QStringLiteral("Ворота 7: баланс\nВорота 9: баланс")));
}

TEST_F(DetachedWindowTest, MarkupFromTheServiceIsShownAsText) {
  const std::string markup = "<b>bold</b><img src=\"x.png\"><a href=\"http://evil\">link</a>";
  window.processData({{"status_msg", markup}});
  window.processData({{"info_msg", markup}});
  // Found twice, word for word: once from the status message and once from the information
  // message, which is also written to the status line.
  EXPECT_EQ(status().count(QString::fromStdString(markup)), 2);
  // In the document's HTML, text that merely looks like a tag has its brackets escaped, so a
  // literal "<img" would mean that an image had been inserted.
  EXPECT_FALSE(window.statusLine()->toHtml().contains(QStringLiteral("<img")));
  EXPECT_FALSE(window.statusLine()->toHtml().contains(QStringLiteral("href=\"http://evil\"")));
  auto* box = window.findChild<MsgBoxBase*>();
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->textFormat(), Qt::PlainText);
  delete box;
}

TEST_F(DetachedWindowTest, UsersListReachesOnlyTheCurrentUsersView) {
  window.usersWindow()->setup(7, kImei, QStringLiteral("Ворота"));
  // Opening the event log and going back makes the users view current through the window's own
  // navigation, without a selected device row.
  window.usersWindow()->openEventsLogWindowAction->trigger();
  window.eventLogWindow()->beckButtonClickAction->trigger();
  ASSERT_EQ(window.stack()->currentIndex(), MainWindow::UsersView);
  // The key carries the device's IMEI, the same one that was given to the view in setup.
  const Mapping users{{"users_" + utf8(kImei), Mapping::array({userRow()})}};
  window.processData(users);
  const auto shownWhileCurrent = shownRows(window.usersWindow());
  // Leaving empties the view as well. The same list is then sent again, so a count of 0 shows both
  // that the old row is gone and that the new list was not taken.
  window.usersWindow()->beckButtonClickAction->trigger();
  ASSERT_EQ(window.stack()->currentIndex(), MainWindow::DevicesView);
  window.processData(users);
  EXPECT_TRUE(status().isEmpty());
  const auto shownAfterLeaving = shownRows(window.usersWindow());
  if (!shownWhileCurrent || !shownAfterLeaving) GTEST_SKIP() << "the users view has no table yet";
  EXPECT_EQ(*shownWhileCurrent, 1);
  EXPECT_EQ(*shownAfterLeaving, 0) << "a list for a view that is not current is dropped";
}

TEST_F(DetachedWindowTest, EachConfigResponseOpensASettingsWindow) {
  const Mapping config{{"config", {{"host", "0.0.0.0"}, {"port", "12345"}, {"gui_port", "6000"}}}};
  window.processData(config);
  window.processData(config);
  const auto windows = window.findChildren<SettingWindow*>();
  // Two responses, two windows: unlike the information box, an open settings window is not reused.
  ASSERT_EQ(windows.size(), 2);
  for (auto* settings : windows) {
    EXPECT_EQ(settings->windowModality(), Qt::ApplicationModal);
    EXPECT_TRUE(settings->isVisible());
    settings->close();
  }
  // Closing a settings window must also delete it, which happens in the event loop; otherwise each
  // response would leave one more child behind.
  EXPECT_TRUE(QTest::qWaitFor([this] { return window.findChildren<SettingWindow*>().isEmpty(); }, kGuardMs));
}

TEST_F(DetachedWindowTest, PollingAsksForTheViewOnScreen) {
  const std::string imei = utf8(kImei);
  window.updateData();
  window.usersWindow()->setup(7, kImei, QStringLiteral("Ворота"));
  window.stack()->setCurrentIndex(MainWindow::UsersView);
  window.updateData();
  window.usersWindow()->openEventsLogWindowAction->trigger();
  window.updateData();
  // Three calls of updateData and one from opening the event log. The exact count also shows that
  // neither setup nor changing the stack's index sends a request.
  ASSERT_EQ(requests->count(), 4);
  EXPECT_EQ(request(0), Mapping({{"path", "alerts"}, {"devices", true}})) << "the devices with the bell's count";
  EXPECT_EQ(request(1), Mapping({{"path", "devices/" + imei}}));
  EXPECT_EQ(request(2), Mapping({{"path", "devices/" + imei + "/events"}})) << "opening the events view";
  EXPECT_EQ(request(3), Mapping({{"path", "devices/" + imei + "/events"}}));
}

TEST_F(DetachedWindowTest, NavigationBetweenTheViews) {
  window.devicesWindow()->openUsersWindowAction->trigger();
  EXPECT_EQ(window.stack()->currentIndex(), MainWindow::DevicesView) << "no row selected: nothing happens";
  EXPECT_EQ(requests->count(), 0);

  // The device is set by hand because there is no row to select; from here on the views are
  // reached by their actions.
  window.usersWindow()->setup(7, kImei, QStringLiteral("Ворота"));
  window.stack()->setCurrentIndex(MainWindow::UsersView);
  window.usersWindow()->openEventsLogWindowAction->trigger();
  EXPECT_EQ(window.stack()->currentIndex(), MainWindow::EventsView);
  EXPECT_EQ(window.eventLogWindow()->IMEI(), kImei);
  window.eventLogWindow()->beckButtonClickAction->trigger();
  EXPECT_EQ(window.stack()->currentIndex(), MainWindow::UsersView);
  EXPECT_EQ(requests->count(), 1) << "going back to the users view sends nothing";

  // Going back to the devices clears the device from the users view and the event log alike, and
  // asks for the device list at once without waiting for a tick.
  window.usersWindow()->beckButtonClickAction->trigger();
  EXPECT_EQ(window.stack()->currentIndex(), MainWindow::DevicesView);
  EXPECT_TRUE(window.usersWindow()->imei().isEmpty());
  EXPECT_TRUE(window.eventLogWindow()->IMEI().isEmpty());
  ASSERT_EQ(requests->count(), 2);
  EXPECT_EQ(request(1), Mapping({{"path", "alerts"}, {"devices", true}}));

  // The action only asks for the configuration; the settings window opens when the response
  // arrives, which a detached window does not receive.
  window.devicesWindow()->settingsAction->trigger();
  ASSERT_EQ(requests->count(), 3);
  EXPECT_EQ(request(2), Mapping({{"path", "config"}}));
}

}  // namespace
}  // namespace kestrin::console
