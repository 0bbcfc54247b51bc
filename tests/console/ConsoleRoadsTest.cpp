// The whole console end to end: the real main window against the real service and a kestrin-devsim fleet, driven
// through its widgets as an operator does (typed keys, clicks, the menus' actions and the modal dialogs).
#include <memory>
#include <string>
#include <vector>

#include <QAbstractItemModel>
#include <QAbstractItemModelTester>
#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QStackedWidget>
#include <QTableView>
#include <QTest>
#include <QTextBrowser>
#include <QTimer>
#include <QToolButton>
#include <gtest/gtest.h>

#include "ConsoleLogin.hpp"
#include "ModalDriver.hpp"
#include "WidgetWatch.hpp"
#include "console/devices/DeviceTableModel.hpp"
#include "console/devices/DevicesWindow.hpp"
#include "console/dialogs/MsgBoxBase.hpp"
#include "console/events/EventLogWindow.hpp"
#include "console/shell/MainWindow.hpp"
#include "console/users/UserDlg.hpp"
#include "console/users/UserTableModel.hpp"
#include "console/users/UsersWindow.hpp"
#include "support/E2eProcess.hpp"
#include "support/E2eService.hpp"

namespace kestrin::console {
namespace {

using testing::logIn;
using testing::ModalDriver;
using testing::passwordOf;
using testing::WidgetWatch;

constexpr int kGuardMs = 90000;
const std::string kImeiA = "350000000000031";
const std::string kImeiB = "350000000000032";

QString qs(const std::string& text) { return QString::fromStdString(text); }

// The row of a table whose column shows this text, or -1.
int rowWith(const QTableView* table, int column, const QString& text) {
  const QAbstractItemModel* model = table->model();
  for (int row = 0; row < model->rowCount(); ++row) {
    if (model->index(row, column).data().toString() == text) return row;
  }
  return -1;
}

QString cell(const QTableView* table, int row, int column) {
  return table->model()->index(row, column).data().toString();
}

// A click in the middle of a table cell, as the operator selects a row.
void clickRow(QTableView* table, int row, int column) {
  const QModelIndex index = table->model()->index(row, column);
  table->scrollTo(index);
  QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, table->visualRect(index).center());
}

// A click on a header section (the table sorts by it).
void clickHeader(QTableView* table, int column) {
  QHeaderView* header = table->horizontalHeader();
  const int x = header->sectionViewportPosition(column) + header->sectionSize(column) / 2;
  QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, QPoint(x, header->height() / 2));
}

template <typename T>
T* child(QWidget* parent, const char* name) {
  T* found = parent->findChild<T*>(QString::fromLatin1(name));
  if (found == nullptr) ADD_FAILURE() << "no " << name;
  return found;
}

QLineEdit* field(UserDlg* editor, const char* name) { return child<QLineEdit>(editor, name); }

void retype(QLineEdit* line, const QString& text) {
  line->selectAll();
  QTest::keyClick(line, Qt::Key_Backspace);
  QTest::keyClicks(line, text);
}

// Picks the entry of the open popup menu with this text by keyboard, as the operator does.
void chooseFromMenu(QWidget* popup, const QString& text) {
  auto* menu = qobject_cast<QMenu*>(popup);
  ASSERT_NE(menu, nullptr);
  for (QAction* action : menu->actions()) {
    if (action->text() != text) continue;
    menu->setActiveAction(action);
    QTest::keyClick(menu, Qt::Key_Return);
    return;
  }
  menu->close();
  ADD_FAILURE() << "no menu entry " << text.toStdString();
}

// What a user of the editor is made of, by type.
enum class Kind { Normal, Temporary, Commercial };

class ConsoleRoadsTest : public ::testing::Test {
 protected:
  ConsoleRoadsTest() {
    testing::useAdminPort(service);
    window.resize(1100, 700);
    window.show();
  }

  ~ConsoleRoadsTest() override {
    for (auto* box : window.findChildren<MsgBoxBase*>()) box->close();
    if (devsim) {
      EXPECT_EQ(devsim->terminate(), 0) << devsim->output();
    }
    if (HasFailure()) ADD_FAILURE() << "service output:\n" << service.log() << "\ndevsim output:\n"
                                    << (devsim ? devsim->output() : "");
  }

  // Registers the devices in the service (unless they are) and starts a simulated fleet of them.
  void startFleet(const std::vector<std::string>& imeis, const std::vector<std::string>& extra = {}) {
    std::string list;
    for (const auto& imei : imeis) {
      service.request({{"path", "devices/" + imei + "/create"}, {"IMEI", imei}, {"name", "Ворота " + imei.substr(13)}});
      list += (list.empty() ? "" : ",") + imei;
    }
    std::vector<std::string> args{"--port", std::to_string(service.device_port()), "--imei", list, "--interval",
                                  "0.5", "--balance", "23.45", "--voltage", "12.7"};
    args.insert(args.end(), extra.begin(), extra.end());
    devsim = std::make_unique<e2e::E2eProcess>(e2e::bin_dir() / "kestrin-devsim", args, service.admin_env(),
                                               service.folder() / "devsim.out");
  }

  // The service has read the device's users at its first connection: it proposes a slot for a new user.
  bool usersRead(const std::string& imei) {
    return service.request({{"path", "devices/" + imei + "/free_slot"}}).contains("free_slot_" + imei);
  }

  // Waits for the condition while the view on screen is polled every quarter second (the window's own timer
  // polls every 5 s).
  bool pollUntil(const std::function<bool()>& condition) {
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &window, &MainWindow::updateData);
    poll.start(250);
    return QTest::qWaitFor(condition, kGuardMs);
  }

  void logInToFleet() {
    ASSERT_TRUE(logIn(window, passwordOf(service)));
    testers.push_back(std::make_unique<QAbstractItemModelTester>(
        devicesTable()->model(), QAbstractItemModelTester::FailureReportingMode::Fatal));
  }

  QTableView* devicesTable() const { return window.devicesWindow()->table(); }
  QTableView* usersTable() const { return child<QTableView>(window.usersWindow(), "usersTable"); }
  QTableView* eventsTable() const { return child<QTableView>(window.eventLogWindow(), "eventsTable"); }
  QString status() const { return window.statusLine()->toPlainText(); }

  bool online(const std::string& imei) const {
    const int row = rowWith(devicesTable(), DeviceTableModel::Imei, qs(imei));
    return row >= 0 && cell(devicesTable(), row, DeviceTableModel::Connection) == QStringLiteral("Онлайн");
  }

  int deviceRow(const std::string& imei) const { return rowWith(devicesTable(), DeviceTableModel::Imei, qs(imei)); }

  MsgBoxBase* boxWith(const QString& text) const {
    for (auto* shown : window.findChildren<MsgBoxBase*>())
      if (shown->isVisible() && shown->text() == text) return shown;
    return nullptr;
  }

  // Waits for the device's answer in the status line, then closes the box that shows it too.
  void acknowledge(const QString& answer) {
    ASSERT_TRUE(pollUntil([&] { return status().contains(answer); })) << answer.toStdString();
    MsgBoxBase* box = boxWith(answer);
    ASSERT_NE(box, nullptr) << "the answer is also shown in a box";
    ModalDriver::clickButton(QStringLiteral("OK"))(box);
  }

  // Selects the device's row and opens it with the action its menus show.
  void openDevice(const std::string& imei) {
    const int row = rowWith(devicesTable(), DeviceTableModel::Imei, qs(imei));
    ASSERT_GE(row, 0);
    clickRow(devicesTable(), row, DeviceTableModel::Name);
    window.devicesWindow()->openUsersWindowAction->trigger();
    ASSERT_EQ(window.stack()->currentIndex(), MainWindow::UsersView);
    ASSERT_EQ(window.usersWindow()->imei(), qs(imei));
    if (!usersTester) {
      usersTester = std::make_unique<QAbstractItemModelTester>(usersTable()->model(),
                                                               QAbstractItemModelTester::FailureReportingMode::Fatal);
    }
  }

  // The row of a user in the users view, or -1.
  int userRow(int userId) const { return rowWith(usersTable(), UserTableModel::UserId, QString::number(userId)); }

  // Listed and confirmed by the device: the ID cell has lost its orange background.
  bool confirmed(int userId) const {
    const int row = userRow(userId);
    return row >= 0 && !usersTable()->model()->index(row, UserTableModel::UserId).data(Qt::BackgroundRole).isValid();
  }

  // Adds a user through the editor: the ID it proposes, the phone typed, the type's own fields filled in.
  int addUser(Kind kind, const QString& phone) {
    int proposed = -1;
    ModalDriver driver;
    driver.then([](QWidget* w) { return qobject_cast<UserDlg*>(w) != nullptr; },
                [&](QWidget* w) {
                  auto* editor = static_cast<UserDlg*>(w);
                  proposed = field(editor, "idEdit")->text().toInt();
                  QTest::keyClicks(field(editor, "phoneEdit"), phone);
                  auto* type = child<QComboBox>(editor, "typeBox");
                  for (int step = 0; step < static_cast<int>(kind); ++step) QTest::keyClick(type, Qt::Key_Down);
                  if (kind == Kind::Commercial) {
                    for (int day = 1; day <= 7; ++day) {
                      QTest::mouseClick(child<QCheckBox>(editor, qPrintable(QStringLiteral("dayBox%1").arg(day))),
                                        Qt::LeftButton);
                    }
                  }
                  QTest::mouseClick(child<QPushButton>(editor, "acceptButton"), Qt::LeftButton);
                });
    QTest::mouseClick(child<QToolButton>(window.usersWindow(), "addUserButton"), Qt::LeftButton);
    EXPECT_TRUE(driver.waitDone(kGuardMs));
    EXPECT_TRUE(driver.unexpected().isEmpty()) << driver.unexpected().join(", ").toStdString();
    // The operator sees the new row listed before adding the next user.
    EXPECT_TRUE(pollUntil([&] { return userRow(proposed) >= 0; }));
    return proposed;
  }

  e2e::E2eService service;
  std::unique_ptr<e2e::E2eProcess> devsim;
  MainWindow window{false};
  std::vector<std::unique_ptr<QAbstractItemModelTester>> testers;
  std::unique_ptr<QAbstractItemModelTester> usersTester;
};

TEST_F(ConsoleRoadsTest, TheOperatorSeesTheFleetAndManagesADevicesUsers) {
  startFleet({kImeiA, kImeiB});
  logInToFleet();
  // Each device reports its voltage with every LifePulse (its balance only when asked, in the next road).
  const auto reported = [&](const std::string& imei) {
    return online(imei) && cell(devicesTable(), deviceRow(imei), DeviceTableModel::Voltage) == QStringLiteral("12.7");
  };
  ASSERT_TRUE(pollUntil([&] { return reported(kImeiA) && reported(kImeiB); }));
  ASSERT_TRUE(pollUntil([&] { return usersRead(kImeiA); })) << "slots are proposed once the users are read";

  openDevice(kImeiA);
  const int normal = addUser(Kind::Normal, QStringLiteral("0501110001"));
  const int temporary = addUser(Kind::Temporary, QStringLiteral("0501110002"));
  const int commercial = addUser(Kind::Commercial, QStringLiteral("0501110003"));
  EXPECT_EQ((std::vector<int>{normal, temporary, commercial}), (std::vector<int>{1, 2, 3}));
  ASSERT_TRUE(pollUntil([&] { return confirmed(normal) && confirmed(temporary) && confirmed(commercial); }));
  EXPECT_EQ(cell(usersTable(), userRow(temporary), UserTableModel::UserType), QStringLiteral("Тимчасовий"))
      << "the temporary user's window is open now";
  EXPECT_EQ(cell(usersTable(), userRow(commercial), UserTableModel::UserType), QStringLiteral("Комерційний"));

  clickRow(usersTable(), userRow(normal), UserTableModel::Phone);
  {
    // A driver closes any modal window it does not expect, so each lives only as long as its own dialog.
    ModalDriver editing;
    editing.then([](QWidget* w) { return qobject_cast<UserDlg*>(w) != nullptr; },
                 [](QWidget* w) {
                   // Above the 30 activations left: "Зберегти" stays disabled while left is greater than daily.
                   retype(field(static_cast<UserDlg*>(w), "dailyEdit"), QStringLiteral("40"));
                   QTest::mouseClick(child<QPushButton>(w, "acceptButton"), Qt::LeftButton);
                 });
    window.usersWindow()->editUserAction->trigger();
    ASSERT_TRUE(editing.waitDone(kGuardMs));
    EXPECT_TRUE(editing.unexpected().isEmpty()) << editing.unexpected().join(", ").toStdString();
  }
  ASSERT_TRUE(pollUntil([&] {
    return confirmed(normal) && cell(usersTable(), userRow(normal), UserTableModel::DailyAttempts) == "40";
  }));

  ASSERT_GE(userRow(temporary), 0);
  clickRow(usersTable(), userRow(temporary), UserTableModel::Phone);
  {
    ModalDriver deleting;
    deleting.then(ModalDriver::isBox(), ModalDriver::clickButton(QStringLiteral("Так")));
    window.usersWindow()->deleteUserAction->trigger();
    ASSERT_TRUE(deleting.waitDone(kGuardMs));
    EXPECT_TRUE(deleting.unexpected().isEmpty()) << deleting.unexpected().join(", ").toStdString();
  }
  ASSERT_TRUE(pollUntil([&] { return userRow(temporary) < 0; }));
  EXPECT_TRUE(confirmed(normal) && confirmed(commercial));
}

// A gate registered while it is away has not had its users read: the editor does not open, and a box says why.
// Once the gate has connected and its five users are read, the editor proposes the first slot after them.
TEST_F(ConsoleRoadsTest, TheEditorWaitsUntilANewGatesUsersAreRead) {
  service.request({{"path", "devices/" + kImeiA + "/create"}, {"name", "Ворота 31"}});
  logInToFleet();
  ASSERT_TRUE(pollUntil([&] { return deviceRow(kImeiA) >= 0; }));
  openDevice(kImeiA);
  {  // this driver ends with its step, so that it cannot take the editor opened later for its own
    QString told;
    ModalDriver refusing;
    refusing.then(ModalDriver::isBox(), [&](QWidget* w) {
      told = static_cast<MsgBoxBase*>(w)->text();
      ModalDriver::clickButton(QStringLiteral("OK"))(w);
    });
    QTest::mouseClick(child<QToolButton>(window.usersWindow(), "addUserButton"), Qt::LeftButton);
    ASSERT_TRUE(refusing.waitDone(kGuardMs));
    EXPECT_EQ(told, QStringLiteral("Список користувачів пристрою ще не зчитано: синхронізуйте його"));
    EXPECT_TRUE(refusing.unexpected().isEmpty())
        << "no editor opens: " << refusing.unexpected().join(", ").toStdString();
  }
  EXPECT_EQ(window.stack()->currentIndex(), MainWindow::UsersView) << "the view stays usable";

  startFleet({kImeiA}, {"--users", "5"});
  ASSERT_TRUE(pollUntil([&] { return usersRead(kImeiA) && confirmed(5); }));
  EXPECT_EQ(addUser(Kind::Normal, QStringLiteral("0501110009")), 6);
  EXPECT_TRUE(pollUntil([&] { return confirmed(6); }));
}

TEST_F(ConsoleRoadsTest, TheOperatorAsksForTheBalanceAndKeepsTheEventLog) {
  startFleet({kImeiA});
  Mapping user{{"path", "devices/" + kImeiA + "/add_user"}, {"row_id", 0}, {"user_id", 5}, {"phone", "0502220005"},
               {"user_type", 0}, {"daily_attempts", 5}, {"left_attempts", 5}, {"whitelist", 1}, {"note_1", ""},
               {"note_2", ""}, {"temp_access_from", ""}, {"temp_access_to", ""}, {"working_days", ""},
               {"working_hours", ""}, {"action", 1}, {"status", 1}};
  service.request(user);
  logInToFleet();
  ASSERT_TRUE(pollUntil([&] { return online(kImeiA); }));
  openDevice(kImeiA);
  ASSERT_TRUE(pollUntil([&] { return confirmed(5); }));

  WidgetWatch menu(WidgetWatch::popup(), [](QWidget* popup) { chooseFromMenu(popup, QStringLiteral("Перевірити баланс")); });
  QTest::mouseClick(child<QToolButton>(window.usersWindow(), "moreButton"), Qt::LeftButton);
  ASSERT_EQ(menu.hits(), 1);
  acknowledge(QStringLiteral("Баланс пристрою %1: 23.45 грн.").arg(qs(kImeiA)));

  QTest::mouseClick(child<QToolButton>(window.usersWindow(), "eventsButton"), Qt::LeftButton);
  ASSERT_EQ(window.stack()->currentIndex(), MainWindow::EventsView);
  QAbstractItemModelTester eventsTester(eventsTable()->model(), QAbstractItemModelTester::FailureReportingMode::Fatal);
  ASSERT_TRUE(pollUntil([&] { return rowWith(eventsTable(), 3, QStringLiteral("Додано нового користувача")) >= 0; }));
  EXPECT_EQ(cell(eventsTable(), rowWith(eventsTable(), 3, QStringLiteral("Додано нового користувача")), 2),
            QStringLiteral("0502220005"));

  clickHeader(eventsTable(), 1);
  clickHeader(eventsTable(), 1);
  QHeaderView* header = eventsTable()->horizontalHeader();
  ASSERT_EQ(header->sortIndicatorSection(), 1);
  ASSERT_EQ(header->sortIndicatorOrder(), Qt::DescendingOrder);
  const int before = eventsTable()->model()->rowCount();
  // The device's clock is set from the service: its date-change event is one more row in the next refresh.
  // A script sent it: its answer reaches this console's status line, and only the script is shown it as its own.
  EXPECT_EQ(service.kestrinctl({"command", kImeiA, "time-sync"}).status, 0);
  const QString synced = QStringLiteral("Час на пристрої '%1' синхронізовано").arg(qs(kImeiA));
  ASSERT_TRUE(pollUntil([&] { return status().contains(synced); }));
  EXPECT_EQ(boxWith(synced), nullptr);
  ASSERT_TRUE(pollUntil([&] { return rowWith(eventsTable(), 3, QStringLiteral("Зміна дати")) >= 0; }));
  EXPECT_GT(eventsTable()->model()->rowCount(), before);
  EXPECT_EQ(header->sortIndicatorSection(), 1);
  EXPECT_EQ(header->sortIndicatorOrder(), Qt::DescendingOrder);
  for (int row = 1; row < eventsTable()->model()->rowCount(); ++row) {
    EXPECT_GE(cell(eventsTable(), row - 1, 1), cell(eventsTable(), row, 1)) << "row " << row;
  }

  ModalDriver clearing;
  clearing.then(ModalDriver::isBox(), ModalDriver::clickButton(QStringLiteral("Так")));
  QTest::mouseClick(child<QToolButton>(window.eventLogWindow(), "clearButton"), Qt::LeftButton);
  ASSERT_TRUE(clearing.waitDone(kGuardMs));
  EXPECT_TRUE(pollUntil([&] { return eventsTable()->model()->rowCount() == 0; }));
  EXPECT_TRUE(clearing.unexpected().isEmpty()) << clearing.unexpected().join(", ").toStdString();

  QTest::mouseClick(child<QToolButton>(window.eventLogWindow(), "backButton"), Qt::LeftButton);
  QTest::mouseClick(child<QToolButton>(window.usersWindow(), "backButton"), Qt::LeftButton);
  EXPECT_TRUE(pollUntil([&] {
    return cell(devicesTable(), deviceRow(kImeiA), DeviceTableModel::Balance) == QStringLiteral("23.45");
  })) << "the devices view shows the balance the device reported";
}

TEST_F(ConsoleRoadsTest, TheOperatorMovesBetweenTheViewsAndLogsInAgainAfterTheServiceReturns) {
  startFleet({kImeiA, kImeiB});
  logInToFleet();
  ASSERT_TRUE(pollUntil([&] { return online(kImeiA) && online(kImeiB); }));
  for (const auto& imei : {kImeiA, kImeiB}) {
    SCOPED_TRACE(imei);
    openDevice(imei);
    QTest::mouseClick(child<QToolButton>(window.usersWindow(), "eventsButton"), Qt::LeftButton);
    ASSERT_EQ(window.stack()->currentIndex(), MainWindow::EventsView);
    EXPECT_EQ(window.eventLogWindow()->IMEI(), qs(imei));
    QTest::mouseClick(child<QToolButton>(window.eventLogWindow(), "backButton"), Qt::LeftButton);
    ASSERT_EQ(window.stack()->currentIndex(), MainWindow::UsersView);
    EXPECT_EQ(window.usersWindow()->imei(), qs(imei));
    QTest::mouseClick(child<QToolButton>(window.usersWindow(), "backButton"), Qt::LeftButton);
    ASSERT_EQ(window.stack()->currentIndex(), MainWindow::DevicesView);
    EXPECT_TRUE(window.usersWindow()->imei().isEmpty());
    ASSERT_TRUE(pollUntil([&] { return online(kImeiA) && online(kImeiB); }));
  }

  ASSERT_EQ(service.stop(), 0);
  QString title, text;
  ModalDriver driver;
  driver
      .then(ModalDriver::isBox(QStringLiteral("login_error")),
            [&](QWidget* w) {
              title = w->windowTitle();
              text = static_cast<MsgBoxBase*>(w)->text();
              ModalDriver::clickButton(QStringLiteral("OK"))(w);
            })
      .then(ModalDriver::isLoginDialog(), [&](QWidget* w) {
        service.start();
        ModalDriver::typePasswordAndLogIn(passwordOf(service))(w);
      });
  emit window.sendDataSignal(Mapping{{"path", "devices"}});
  ASSERT_TRUE(driver.waitDone(kGuardMs));
  EXPECT_EQ(title, QStringLiteral("Помилка з'єднання"));
  EXPECT_EQ(text, QStringLiteral("З'єднання з сервером розірвано"));
  EXPECT_TRUE(driver.unexpected().isEmpty()) << driver.unexpected().join(", ").toStdString();
  ASSERT_TRUE(QTest::qWaitFor([&] { return window.updateTimer()->isActive(); }, kGuardMs));
  EXPECT_TRUE(status().contains(QStringLiteral("З'єднання з сервером встановлено")));
  EXPECT_TRUE(pollUntil([&] { return online(kImeiA) && online(kImeiB); })) << "the fleet reconnects";
}

}  // namespace
}  // namespace kestrin::console
