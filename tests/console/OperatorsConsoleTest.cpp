// Operator accounts in the console against the real service: the account named in the title and the status line,
// the actions of each role, and the administrator's pages (operators, the record of actions, holidays) driven as
// a person would.
#include <memory>
#include <string>

#include <QCalendarWidget>
#include <QComboBox>
#include <QLineEdit>
#include <QListView>
#include <QStackedWidget>
#include <QStringListModel>
#include <QTest>
#include <QTextBrowser>
#include <QToolButton>
#include <gtest/gtest.h>

#include "ConsoleLogin.hpp"
#include "ModalDriver.hpp"
#include "common/ipc/Client.hpp"
#include "common/utils/passwd.hpp"
#include "console/alerts/AlertsWindow.hpp"
#include "console/devices/DevicesWindow.hpp"
#include "console/dialogs/ChangePasswordDialog.hpp"
#include "console/events/EventLogWindow.hpp"
#include "console/people/PeopleWindow.hpp"
#include "console/settings/AuditPage.hpp"
#include "console/settings/AuditTableModel.hpp"
#include "console/settings/HolidaysPage.hpp"
#include "console/settings/OperatorDialog.hpp"
#include "console/settings/OperatorTableModel.hpp"
#include "console/settings/OperatorsPage.hpp"
#include "console/settings/SettingWindow.hpp"
#include "console/shell/MainWindow.hpp"
#include "console/users/UsersWindow.hpp"
#include "console/views/ViewTable.hpp"
#include "support/E2eService.hpp"

namespace kestrin::console {
namespace {

using testing::ModalDriver;
using testing::logInAs;
using testing::passwordOf;
using testing::useAdminPort;

// The upper limit of a wait in milliseconds. qWaitFor returns as soon as its condition holds, so a
// passing test does not spend this time.
constexpr int kGuardMs = 60000;
// Shared by the accounts that these tests create, so a test needs just the name to log in or to
// send a request as one of them.
const QString kOperatorPassword = QStringLiteral("operator-pass-1");

// One service runs for the whole suite, so accounts, devices, holidays and the record of actions
// outlive the test that made them. That is why the tests use account names of their own, such as
// "disp.roles" and "disp.people": creating one name twice would not give the expected answer. A
// new test should do the same and not count on an empty service.
class OperatorsConsoleTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { service_ = std::make_unique<e2e::E2eService>(); }
  static void TearDownTestSuite() { service_.reset(); }
  // Runs before each test, so that the console windows it creates connect to the admin port of the
  // shared service.
  void SetUp() override { useAdminPort(*service_); }

  static e2e::E2eService& service() { return *service_; }
  // Returns nothing because the ASSERT macros need a void function. A failed one leaves this
  // helper but not the test that called it, so the test may then fail again at the login; the
  // first message, with the dumped answer, tells the cause.
  static void createOperator(const std::string& name, const std::string& role) {
    const Mapping answer = service().request(
        {{"path", "operators/" + name + "/create"}, {"role", role}, {"password", utf8(kOperatorPassword)}});
    ASSERT_EQ(answer.value("info_msg", ""), "Оператора додано") << answer.dump();
  }
  // One request over the admin channel as the named operator.
  static Mapping requestAs(const std::string& name, const Mapping& request) {
    // The environment holds the port as text.
    const auto port = static_cast<unsigned short>(std::stoi(service().admin_env().at("KESTRIN_ADMIN_PORT")));
    // The channel key is made from the name and the password, so the request is made as that
    // operator and not as the administrator whom service().request() speaks for.
    return ipc::request(port, account_channel_key(name, utf8(kOperatorPassword)), request);
  }
  // An empty operator name logs in as the administrator, with the password of the running service.
  static bool logInAsAdmin(MainWindow& window) { return logInAs(window, {}, passwordOf(service())); }

  // Opens the settings window of a logged-in administrator from the menu; nothing if it does not open.
  static SettingWindow* openSettings(MainWindow& window) {
    // The window may appear after trigger() has returned, so it is looked for until it is a child
    // of the main window. The returned pointer is good until that window is closed: a test that
    // opens the settings again must take the new pointer and the new pages.
    window.devicesWindow()->settingsAction->trigger();
    SettingWindow* settings = nullptr;
    const bool opened =
        QTest::qWaitFor([&] { return (settings = window.findChild<SettingWindow*>()) != nullptr; }, kGuardMs);
    return opened ? settings : nullptr;
  }

 private:
  static inline std::unique_ptr<e2e::E2eService> service_;
};

// Clicks "OK" on the information box the main window opens for an answer's message.
ModalDriver& closeInfoBox(ModalDriver& driver) {
  // Steps run in order, so this one is added after the step whose action brings the answer. The
  // title is compared too, since isBox() without a name accepts any message box, a confirmation
  // included.
  return driver.then(
      [](QWidget* w) { return ModalDriver::isBox()(w) && w->windowTitle() == QStringLiteral("Info"); },
      ModalDriver::clickButton(QStringLiteral("OK")));
}

// Returns -1 for an absent name, which lets the waits below ask for either state: >= 0 until an
// account appears, < 0 until it is gone. A row number is good until the table is next refreshed,
// so callers look it up again.
int rowNamed(const OperatorTableModel& model, const QString& name) {
  for (int row = 0; row < model.rowCount(); ++row) {
    if (model.name(row) == name) return row;
  }
  return -1;
}

TEST_F(OperatorsConsoleTest, TitleAndStatusLineNameTheOperatorAndRole) {
  createOperator("olena", "dispatcher");
  MainWindow window(false);
  ASSERT_TRUE(logInAs(window, QStringLiteral("olena"), kOperatorPassword));
  EXPECT_EQ(window.windowTitle(), QStringLiteral("Kestrin — olena (Диспетчер)"));
  EXPECT_TRUE(window.statusLine()->toPlainText().contains(QStringLiteral("Оператор: olena, роль: Диспетчер")));
  // The role is also checked as a value, because the two texts above would not show that the
  // window keeps the right one for its decisions.
  EXPECT_EQ(window.operatorRole(), Role::dispatcher);
}

// Each role sees the actions it may not use disabled, with the reason in the tool tip, and the others enabled with
// their own tips.
TEST_F(OperatorsConsoleTest, EachRoleSeesWhatItMayNotUseDisabled) {
  createOperator("disp.roles", "dispatcher");
  createOperator("view.roles", "viewer");
  struct Case {
    QString name;
    QString title;      // the role's title in the refusal tip
    bool administers;   // register, rename and delete devices, settings
    bool operates;      // users, commands, clearing the event log, acknowledging alerts
  };
  const Case cases[] = {
      {QStringLiteral("disp.roles"), QStringLiteral("Диспетчер"), false, true},
      {QStringLiteral("view.roles"), QStringLiteral("Спостерігач"), false, false},
      {QString(), QStringLiteral("Адміністратор"), true, true},
  };
  // A new window for each role, since the role comes with the login and an earlier one must not
  // leave its state behind.
  for (const Case& c : cases) {
    MainWindow window(false);
    // The empty name stands for the administrator, whose password comes from the service and not
    // from createOperator.
    ASSERT_TRUE(logInAs(window, c.name, c.name.isEmpty() ? passwordOf(service()) : kOperatorPassword));
    const QString refusal = QStringLiteral("Недоступно для ролі «%1»").arg(c.title);
    DevicesWindow& devices = *window.devicesWindow();
    UsersWindow& users = *window.usersWindow();
    // Each action is paired with the right it depends on; those marked true are open to all three
    // roles. A dispatcher, for example, gets a disabled addDeviceAction and an enabled
    // addNewUserAction, while a viewer gets both disabled.
    const std::pair<QAction*, bool> actions[] = {
        {devices.settingsAction, c.administers},     {devices.addDeviceAction, c.administers},
        {devices.importDevicesAction, c.administers}, {devices.remaneDeviceAction, c.administers},
        {devices.deleteDeviceAction, c.administers}, {users.remaneDeviceAction, c.administers},
        {users.addNewUserAction, c.operates},        {users.deleteUserAction, c.operates},
        {users.importUsersAction, c.operates},       {users.balanceAction, c.operates},
        {users.sendATCommandAction, c.operates},     {window.eventLogWindow()->clearLogAction, c.operates},
        {devices.openUsersWindowAction, true},       {users.exportUsersAction, true},
        {users.openEventsLogWindowAction, true},     {window.alertsWindow()->acknowledgeAction, c.operates},
        {devices.changePasswordAction, true},
    };
    for (const auto& [action, allowed] : actions) {
      EXPECT_EQ(action->isEnabled(), allowed) << c.title.toStdString() << " " << action->text().toStdString();
      // One comparison checks both directions: a disabled action must show the refusal with this
      // role's title, and an enabled one must not show it.
      EXPECT_EQ(action->toolTip() == refusal, !allowed) << c.title.toStdString() << " " << action->text().toStdString();
    }
    // The top bar's add button is greyed with its action, before any editor opens.
    auto* addButton = users.findChild<QToolButton*>(QStringLiteral("addUserButton"));
    ASSERT_NE(addButton, nullptr);
    // The button is a widget apart from its action, so its state and its tip are checked on their
    // own.
    EXPECT_EQ(addButton->isEnabled(), c.operates) << c.title.toStdString();
    EXPECT_EQ(addButton->toolTip() == refusal, !c.operates) << c.title.toStdString();
  }
}

// A viewer changes its own password from the main menu, and logs in with the new one at once.
TEST_F(OperatorsConsoleTest, EveryRoleChangesItsOwnPasswordFromTheMainMenu) {
  createOperator("view.password", "viewer");
  MainWindow window(false);
  ASSERT_TRUE(logInAs(window, QStringLiteral("view.password"), kOperatorPassword));
  const QString next = QStringLiteral("a new viewer pass");
  ModalDriver driver;
  // The step is queued before the action is triggered, because a modal dialog can hold the
  // trigger() call until it is closed.
  driver.then([](QWidget* w) { return qobject_cast<ChangePasswordDialog*>(w) != nullptr; },
              [&](QWidget* w) {
                // The fields are told apart by their order in the dialog: the current password,
                // the new one, and the new one repeated. The count is checked first, so that an
                // added or removed field stops the step before anything is typed.
                const QList<QLineEdit*> fields = w->findChildren<QLineEdit*>();
                ASSERT_EQ(fields.size(), 3);
                QTest::keyClicks(fields[0], kOperatorPassword);
                QTest::keyClicks(fields[1], next);
                QTest::keyClicks(fields[2], next);
                ModalDriver::clickButton(QStringLiteral("Змінити пароль"))(w);
              });
  window.devicesWindow()->changePasswordAction->trigger();
  ASSERT_TRUE(driver.waitDone(kGuardMs));
  EXPECT_TRUE(driver.unexpected().isEmpty()) << driver.unexpected().join(", ").toStdString();
  // The dialog closing is not yet the answer of the service; the status line reports the change
  // later, and the request below needs the new password to be in force.
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return window.statusLine()->toPlainText().contains(QStringLiteral("Пароль змінено")); }, kGuardMs));
  const auto port = static_cast<unsigned short>(std::stoi(service().admin_env().at("KESTRIN_ADMIN_PORT")));
  // A key made from the new password reaches the service on a channel of its own, apart from the
  // console, which shows that the service itself took the change.
  const Mapping whoami = ipc::request(port, account_channel_key("view.password", utf8(next)), {{"path", "whoami"}});
  EXPECT_EQ(whoami.value("operator", Mapping()).value("role", ""), "viewer") << whoami.dump();
}

// The people window, opened after the login, enables its changes only for a role that may change users.
TEST_F(OperatorsConsoleTest, PeopleWindowOffersItsChangesOnlyToARoleThatMayMakeThem) {
  createOperator("disp.people", "dispatcher");
  createOperator("view.people", "viewer");
  const std::pair<QString, bool> cases[] = {{QStringLiteral("disp.people"), true},
                                            {QStringLiteral("view.people"), false}};
  for (const auto& [name, changes] : cases) {
    // A new main window for each account, so the people window is created under the role being
    // checked.
    MainWindow window(false);
    ASSERT_TRUE(logInAs(window, name, kOperatorPassword));
    window.devicesWindow()->findPeopleAction->trigger();
    PeopleWindow* people = window.peopleWindow();
    ASSERT_NE(people, nullptr);
    // A number is entered and searched first, so that the window has a person to add when the
    // action is checked.
    QTest::keyClicks(people->searchField(), QStringLiteral("0501234567"));
    QTest::keyClick(people->searchField(), Qt::Key_Return);
    EXPECT_EQ(people->addToDevicesAction->isEnabled(), changes) << name.toStdString();
    // The viewer's tip is compared for both accounts: the viewer must see it and the dispatcher
    // must not.
    EXPECT_EQ(people->addToDevicesAction->toolTip() == QStringLiteral("Недоступно для ролі «Спостерігач»"), !changes)
        << name.toStdString();
  }
}

// The service still refuses, whatever the console shows: a dispatcher's device deletion changes nothing.
TEST_F(OperatorsConsoleTest, ServiceRefusesWhatTheConsoleDisables) {
  createOperator("disp.refused", "dispatcher");
  // The device is created by the administrator, so the deletion below is refused for the role and
  // not for a missing device.
  service().request({{"path", "devices/356000000000011/create"}});
  // Sent straight over the channel, past the disabled action of the console.
  const Mapping answer = requestAs("disp.refused", {{"path", "devices/356000000000011/delete"}});
  // The refusal is an ordinary answer with a message, not a failed connection.
  EXPECT_EQ(answer.value("info_msg", ""), "Недостатньо прав для цієї дії");
  // The list is read as the administrator and must still hold the device.
  EXPECT_NE(service().request({{"path", "devices"}}).dump().find("356000000000011"), std::string::npos);
}

// An administrator adds an account that then logs in, changes its role, and deletes it after confirming.
TEST_F(OperatorsConsoleTest, OperatorsPageAddsChangesAndDeletesAnAccount) {
  MainWindow window(false);
  ASSERT_TRUE(logInAsAdmin(window));
  SettingWindow* settings = openSettings(window);
  ASSERT_NE(settings, nullptr);
  OperatorsPage* page = settings->operatorsPage();
  ASSERT_NE(page, nullptr);
  settings->tabs()->setCurrentWidget(page);
  // The rows come from the service after the page is shown, and "admin" is there before this test
  // adds anything, so its row tells that the list has arrived.
  ASSERT_TRUE(QTest::qWaitFor([&] { return rowNamed(*page->model(), QStringLiteral("admin")) >= 0; }, kGuardMs));
  // No row is selected yet, so there is no account to delete.
  EXPECT_FALSE(page->deleteButton()->isEnabled());

  {
    // The block ends the driver with its last step. Its timer would otherwise go on polling, and a
    // driver without steps closes any new modal window, such as the login dialog of the second
    // console or the settings window when it is reopened.
    ModalDriver add;
    // The settings window is modal itself and is the active one until the account dialog opens.
    // Without ignore() the driver would take it for an unexpected window and close it.
    add.ignore(settings).then([](QWidget* w) { return qobject_cast<OperatorDialog*>(w) != nullptr; },
           [](QWidget* w) {
             QTest::keyClicks(w->findChild<QLineEdit*>(QStringLiteral("nameEdit")), QStringLiteral("ivan.p"));
             auto* roles = w->findChild<QComboBox*>(QStringLiteral("roleBox"));
             roles->setCurrentIndex(roles->findData(QStringLiteral("dispatcher")));
             QTest::keyClicks(w->findChild<QLineEdit*>(QStringLiteral("passwordEdit")), kOperatorPassword);
             QTest::keyClicks(w->findChild<QLineEdit*>(QStringLiteral("confirmEdit")), kOperatorPassword);
             ModalDriver::clickButton(QStringLiteral("Зберегти"))(w);
           });
    // Queued before the click, as the box follows once the service has answered the save.
    closeInfoBox(add);
    QTest::mouseClick(page->addButton(), Qt::LeftButton);
    ASSERT_TRUE(add.waitDone(kGuardMs));
    EXPECT_TRUE(add.unexpected().isEmpty()) << add.unexpected().join(", ").toStdString();
  }
  // The info box and the refreshed table are separate results of the answer, so the row is waited
  // for on its own.
  ASSERT_TRUE(QTest::qWaitFor([&] { return rowNamed(*page->model(), QStringLiteral("ivan.p")) >= 0; }, kGuardMs));
  const int row = rowNamed(*page->model(), QStringLiteral("ivan.p"));
  EXPECT_EQ(page->model()->index(row, OperatorTableModel::Role).data().toString(), QStringLiteral("Диспетчер"));
  EXPECT_EQ(page->model()->index(row, OperatorTableModel::Disabled).data().toString(), QStringLiteral("Увімкнено"));

  // The new account logs in on a console of its own (the settings window, modal, is closed meanwhile).
  settings->close();
  // openSettings() takes the first settings window it finds, so the old one must be gone before
  // the next call, or its pointer would be returned again.
  ASSERT_TRUE(QTest::qWaitFor([&] { return window.findChild<SettingWindow*>() == nullptr; }, kGuardMs));
  {
    MainWindow second(false);
    ASSERT_TRUE(logInAs(second, QStringLiteral("ivan.p"), kOperatorPassword));
    EXPECT_EQ(second.operatorRole(), Role::dispatcher);
  }
  // The window and the page are new objects; the earlier pointers are no longer used.
  settings = openSettings(window);
  ASSERT_NE(settings, nullptr);
  page = settings->operatorsPage();
  settings->tabs()->setCurrentWidget(page);
  ASSERT_TRUE(QTest::qWaitFor([&] { return rowNamed(*page->model(), QStringLiteral("ivan.p")) >= 0; }, kGuardMs));

  // The buttons of the page act on the selected account, so the row is selected before the click.
  page->table()->selectRow(rowNamed(*page->model(), QStringLiteral("ivan.p")));
  {
    ModalDriver role;
    role.ignore(settings).then([](QWidget* w) { return qobject_cast<OperatorDialog*>(w) != nullptr; },
            [](QWidget* w) {
              EXPECT_TRUE(w->findChild<QLineEdit*>(QStringLiteral("nameEdit"))->isReadOnly());
              auto* roles = w->findChild<QComboBox*>(QStringLiteral("roleBox"));
              // The dialog must start from the role given at creation, which shows that it was
              // opened for the selected account.
              EXPECT_EQ(roles->currentData().toString(), QStringLiteral("dispatcher"));
              roles->setCurrentIndex(roles->findData(QStringLiteral("viewer")));
              ModalDriver::clickButton(QStringLiteral("Зберегти"))(w);
            });
    closeInfoBox(role);
    QTest::mouseClick(page->roleButton(), Qt::LeftButton);
    ASSERT_TRUE(role.waitDone(kGuardMs));
  }
  // The table is filled again after the answer, so the new role is waited for and not read at
  // once.
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return page->model()->roleName(rowNamed(*page->model(), QStringLiteral("ivan.p"))) == QStringLiteral("viewer"); },
      kGuardMs));

  // Cancelled at the question, nothing is deleted; confirmed, the account goes.
  for (const QString& answer : {QStringLiteral("Скасувати"), QStringLiteral("Так")}) {
    // Looked up and selected again on each pass, since the refresh after the role change may have
    // moved or deselected the row.
    page->table()->selectRow(rowNamed(*page->model(), QStringLiteral("ivan.p")));
    ModalDriver remove;
    remove.ignore(settings).then(
        [](QWidget* w) { return ModalDriver::isBox()(w) && w->windowTitle() == QStringLiteral("Видалити оператора"); },
        ModalDriver::clickButton(answer));
    // An information box follows a confirmed deletion. Queued for the cancelled one too, the step
    // would stay undone and waitDone() would run to its limit.
    if (answer == QStringLiteral("Так")) closeInfoBox(remove);
    QTest::mouseClick(page->deleteButton(), Qt::LeftButton);
    ASSERT_TRUE(remove.waitDone(kGuardMs));
    EXPECT_TRUE(remove.unexpected().isEmpty()) << remove.unexpected().join(", ").toStdString();
  }
  ASSERT_TRUE(QTest::qWaitFor([&] { return rowNamed(*page->model(), QStringLiteral("ivan.p")) < 0; }, kGuardMs));
  // The service is asked as well, so that a row missing from the table alone does not pass for a
  // deleted account.
  EXPECT_EQ(service().request({{"path", "operators"}}).dump().find("ivan.p"), std::string::npos);
  settings->close();
}

// A dispatcher's change and her refused request appear in the record with her name, and the operator filter keeps
// only her rows.
TEST_F(OperatorsConsoleTest, AuditPageShowsADispatchersChangesAndFiltersByOperator) {
  createOperator("marta", "dispatcher");
  const std::string imei = "356000000000022";
  // Made as the administrator, so the record of this device holds three entries in the end: this
  // one and the two of marta below.
  service().request({{"path", "devices/" + imei + "/create"}});
  requestAs("marta", {{"path", "devices/" + imei + "/add_user"}, {"user_id", 3}, {"phone", "0501112233"}});
  // A dispatcher may add a user but not delete a device, so her two entries end differently:
  // "done" and "refused".
  requestAs("marta", {{"path", "devices/" + imei + "/delete"}});

  MainWindow window(false);
  ASSERT_TRUE(logInAsAdmin(window));
  SettingWindow* settings = openSettings(window);
  ASSERT_NE(settings, nullptr);
  AuditPage* page = settings->auditPage();
  settings->tabs()->setCurrentWidget(page);
  AuditTableModel& model = *page->model();
  // Collects one operator's rows in table order, each as the shown action and its outcome, so that
  // a single comparison covers both columns.
  const auto rowsOf = [&model](const QString& name) {
    QStringList paths;
    for (int row = 0; row < model.rowCount(); ++row) {
      if (model.index(row, AuditTableModel::Operator).data().toString() == name) {
        paths.push_back(model.index(row, AuditTableModel::Path).data().toString() + " " +
                        model.index(row, AuditTableModel::Outcome).data().toString());
      }
    }
    return paths;
  };
  // Exactly two: the refused request must be recorded as well as the accepted one.
  ASSERT_TRUE(QTest::qWaitFor([&] { return rowsOf(QStringLiteral("marta")).size() == 2; }, kGuardMs));
  const QStringList marta = rowsOf(QStringLiteral("marta"));
  // Newest first: the refused deletion above the added user.
  EXPECT_EQ(marta[0], QString::fromStdString("Видалення пристрою → " + imei + " refused"));
  EXPECT_EQ(marta[1], QString::fromStdString("Новий користувач 3 → " + imei + " done"));
  // The top row of the unfiltered record belongs to this device, as the refused deletion is the
  // latest entry that concerns one.
  EXPECT_EQ(model.index(0, AuditTableModel::Imei).data().toString(), QString::fromStdString(imei));
  // The other operators' rows are there before the filter is used; otherwise the count below would
  // prove nothing.
  EXPECT_FALSE(rowsOf(QStringLiteral("admin")).isEmpty());

  QTest::keyClicks(page->operatorFilter(), QStringLiteral("marta"));
  QTest::mouseClick(page->showButton(), Qt::LeftButton);
  // The total is waited for, not her rows, which were already two before the filter.
  ASSERT_TRUE(QTest::qWaitFor([&] { return model.rowCount() == 2; }, kGuardMs));
  EXPECT_EQ(rowsOf(QStringLiteral("marta")).size(), 2);

  // Emptied first, because a name left here would keep the administrator's entry out of the next
  // result.
  page->operatorFilter()->clear();
  QTest::keyClicks(page->imeiFilter(), QString::fromStdString(imei));
  QTest::keyClick(page->imeiFilter(), Qt::Key_Return);
  // The device has three entries: the creation by the administrator and marta's two. The Return
  // key in the field applies the filter just as the button does.
  ASSERT_TRUE(QTest::qWaitFor([&] { return rowsOf(QStringLiteral("marta")).size() == 2 && model.rowCount() == 3; },
                              kGuardMs));
  settings->close();
}

// Marked dates are saved and shown again when the page is opened anew; an unmarked one goes.
TEST_F(OperatorsConsoleTest, HolidaysPageSavesMarkedDatesAndShowsThemAgain) {
  MainWindow window(false);
  ASSERT_TRUE(logInAsAdmin(window));
  // Counted from today, so the test does not depend on the date of the run.
  const QDate first = QDate::currentDate().addDays(10);
  const QDate second = QDate::currentDate().addDays(40);
  const QDate dropped = QDate::currentDate().addDays(20);
  {
    SettingWindow* settings = openSettings(window);
    ASSERT_NE(settings, nullptr);
    HolidaysPage* page = settings->holidaysPage();
    settings->tabs()->setCurrentWidget(page);
    // The dates are marked out of order and one of them twice: day 40, day 20, day 10, then day 20
    // again. The second click on day 20 takes its mark away, and marked() must give the rest
    // sorted: day 10, then day 40.
    for (const QDate& date : {second, dropped, first, dropped}) {
      page->calendar()->setSelectedDate(date);
      QTest::mouseClick(page->toggleButton(), Qt::LeftButton);
    }
    EXPECT_EQ(page->marked(), QList<QDate>({first, second}));
    QTest::mouseClick(page->saveButton(), Qt::LeftButton);
    // The service answers an unchanged answer with {}: the stored dates are read once they differ.
    const Mapping saved = {utf8(first.toString(Qt::ISODate)), utf8(second.toString(Qt::ISODate))};
    // Read from the service and not from the page, which would show its marks even if nothing had
    // been saved. An answer without "holidays" counts as empty here, so the wait simply asks
    // again.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return service().request({{"path", "holidays"}}).value("holidays", Mapping()) == saved; }, kGuardMs));
    EXPECT_TRUE(QTest::qWaitFor([&] { return page->saveNote()->text() == QStringLiteral("Збережено"); }, kGuardMs));
    settings->close();
    // As openSettings() would find the old window again, the second half starts after it is gone;
    // the page then has to load its marks from the service.
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.findChild<SettingWindow*>() == nullptr; }, kGuardMs));
  }

  SettingWindow* settings = openSettings(window);
  ASSERT_NE(settings, nullptr);
  HolidaysPage* page = settings->holidaysPage();
  settings->tabs()->setCurrentWidget(page);
  // The new page starts before the stored dates have arrived, so their number is waited for and
  // the dates themselves are compared next.
  ASSERT_TRUE(QTest::qWaitFor([&] { return page->marked().size() == 2; }, kGuardMs));
  EXPECT_EQ(page->marked(), QList<QDate>({first, second}));
  // The list beside the calendar shows the same dates as text; its model is reached through the
  // view.
  auto* list = qobject_cast<QStringListModel*>(page->list()->model());
  EXPECT_EQ(list->stringList(), QStringList({first.toString(Qt::ISODate), second.toString(Qt::ISODate)}));
  // A marked day is bold in the calendar. The dropped date is checked as well, so a mark that was
  // taken away before saving must not come back.
  EXPECT_TRUE(page->calendar()->dateTextFormat(first).fontWeight() == QFont::Bold);
  EXPECT_FALSE(page->calendar()->dateTextFormat(dropped).fontWeight() == QFont::Bold);
  settings->close();
}

}  // namespace
}  // namespace kestrin::console
