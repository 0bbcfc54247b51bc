// console-screens: walks the console's main screens against a running service and saves a picture of each
// (login, devices with their alerts, users, user editor and its refusal, import confirmation, events, command
// history, people search, settings with the administrator's pages, help and its search, with --dispatcher the menu
// a dispatcher sees, and with --service-pid the devices view after the service stopped); with --memory it reports
// the console's resident memory once the devices are listed and once a device's users are shown.
#include <signal.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <string>

#include <QAbstractButton>
#include <QAbstractItemModel>
#include <QApplication>
#include <QComboBox>
#include <QCommandLineParser>
#include <QDateTimeEdit>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QTimer>

#include "common/Locations.hpp"
#include "console/Mapping.hpp"
#include "console/Resources.hpp"
#include "console/commands/CommandHistoryWindow.hpp"
#include "console/alerts/AlertTableModel.hpp"
#include "console/alerts/AlertsWindow.hpp"
#include "console/devices/DeviceTableModel.hpp"
#include "console/devices/DevicesWindow.hpp"
#include "console/dialogs/LogInDialog.hpp"
#include "console/events/EventLogWindow.hpp"
#include "console/help/HelpSearchTab.hpp"
#include "console/help/HelpWindow.hpp"
#include "console/people/PeopleWindow.hpp"
#include "console/settings/AlertSettingsPage.hpp"
#include "console/settings/AuditPage.hpp"
#include "console/settings/AuditTableModel.hpp"
#include "console/settings/HolidaysPage.hpp"
#include "console/settings/OperatorTableModel.hpp"
#include "console/settings/OperatorsPage.hpp"
#include "console/settings/SettingWindow.hpp"
#include "console/shell/MainWindow.hpp"
#include "console/users/UserDlg.hpp"
#include "console/users/UsersWindow.hpp"
#include "console/views/ViewTable.hpp"

namespace {

using namespace kestrin::console;

// Logs a console window in to a running service, then triggers its actions and types into its
// widgets as an operator would, waiting for each answer before it grabs a picture. The waits run
// Qt's event loop, so everything happens on the one GUI thread. A modal dialog holds up the call
// that opens it, which is why its handler is set up with onModal beforehand. The options travel in
// a Walk, and a step that fails in require() ends the program. In memory mode two readings replace
// the pictures.
constexpr int kPatienceMs = 120000;

// main fills this by position, so a new or moved field has to be matched there.
struct Walk {
  QDir out;
  QString password;
  QString device;
  QString person;  // a phone the people window finds
  // Counted from 0; openDevice waits until the table has more rows than this.
  int userRow;
  bool memory;
  qint64 servicePid;  // 0: the service is left running
  QString dispatcher;  // an operator whose menu is shown after the walk (password in KESTRIN_DISPATCHER_PASSWORD)
  QString dispatcherPassword;
};

// Resident memory of this process in kB, from /proc.
long residentKb() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    // For a line such as "VmRSS:   51200 kB", substr(6) drops the label, and stol skips the blanks
    // and stops before the unit, giving 51200. Without such a line the result is -1.
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  }
  return -1;
}

// Ends the whole process with status 1 on failure, so the code after a call can rely on the
// condition.
void require(bool done, const char* what) {
  if (done) return;
  std::fprintf(stderr, "console-screens: %s\n", what);
  std::exit(1);
}

// Lets pending paints and layouts run, then saves the widget's picture.
void save(QWidget* widget, const Walk& walk, const QString& name) {
  QTest::qWait(300);
  // grab() renders the widget itself and not the screen, so other windows lying over it leave no
  // trace. The .png ending selects the format.
  require(widget->grab().save(walk.out.filePath(name + QStringLiteral(".png"))), "cannot write a picture");
  std::printf("saved %s.png\n", qPrintable(name));
}

// Once the next modal dialog of this kind is active, runs `act` on it.
void onModal(const std::function<bool(QWidget*)>& match, std::function<void(QWidget*)> act) {
  // On the heap, because the timer has to outlive this call: the dialog opens only afterwards, and
  // its own event loop keeps the timer firing. If no dialog matches, the timer goes on checking.
  auto* timer = new QTimer;
  QObject::connect(timer, &QTimer::timeout, [timer, match, act] {
    QWidget* modal = QApplication::activeModalWidget();
    if (modal == nullptr || !modal->isVisible() || !match(modal)) return;
    // Stopped before `act` runs, because `act` may run the event loop itself (save() waits 300 ms)
    // and a 20 ms timer would then start it again on the same dialog. The deletion is deferred,
    // since the timer's connection owns the very function being executed.
    timer->deleteLater();
    timer->stop();
    act(modal);
  });
  timer->start(20);
}

// Compares the full label, so a button renamed in the console must be renamed here too. Returns
// null when there is none.
QAbstractButton* button(QWidget* parent, const QString& text) {
  for (auto* candidate : parent->findChildren<QAbstractButton*>()) {
    if (candidate->text() == text) return candidate;
  }
  return nullptr;
}

// Polls the view on screen until the condition holds.
bool pollUntil(MainWindow& window, const std::function<bool()>& condition) {
  // Asks the window for fresh data every 500 ms; leaving the function destroys the timer and ends
  // the polling.
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, &window, &MainWindow::updateData);
  poll.start(500);
  // The condition is tested first, so one that already holds returns without waiting for a tick.
  // After kPatienceMs the result is false, and the caller decides whether that is fatal.
  return QTest::qWaitFor(condition, kPatienceMs);
}

// Gives the first row whose displayed text equals `text`, or -1, also for an empty table.
int rowOf(const QTableView* table, int column, const QString& text) {
  const QAbstractItemModel* model = table->model();
  for (int row = 0; row < model->rowCount(); ++row) {
    if (model->index(row, column).data().toString() == text) return row;
  }
  return -1;
}

// Logs in as the operator (empty: admin); `picture` names the dialog's picture, none when empty.
void logIn(MainWindow& window, const Walk& walk, const QString& name, const QString& password,
           const QString& picture) {
  // Has to come before window.login(), which opens the dialog. The name, password and picture are
  // copied into the handler because it runs later, from a timer.
  onModal([](QWidget* w) { return qobject_cast<LogInDialog*>(w) != nullptr; },
          [&walk, name, password, picture](QWidget* dialog) {
            auto* login = static_cast<LogInDialog*>(dialog);
            login->operatorEdit()->setText(name);
            QTest::keyClicks(login->passwordEdit(), password);
            if (!picture.isEmpty()) save(dialog, walk, picture);
            button(dialog, QStringLiteral("Авторизуватись"))->click();
          });
  window.login();
  // The role becoming known is the sign of a completed login; until then the wait goes on, up to
  // the full patience.
  require(QTest::qWaitFor([&window] { return window.operatorRole().has_value(); }, kPatienceMs), "login failed");
}

void openDevice(MainWindow& window, const Walk& walk) {
  QTableView* devices = window.devicesWindow()->table();
  require(pollUntil(window, [&] { return rowOf(devices, 1, walk.device) >= 0; }), "the device is not listed");
  // The row is looked up again after the wait, and selected first because the action that follows
  // works on the selected device.
  devices->selectRow(rowOf(devices, 1, walk.device));
  window.devicesWindow()->openUsersWindowAction->trigger();
  auto* users = window.usersWindow()->findChild<QTableView*>(QStringLiteral("usersTable"));
  // With userRow 4 at least five users must have arrived, so that the row can be selected later.
  require(pollUntil(window, [&] { return users->model()->rowCount() > walk.userRow; }), "the users are not listed");
}

// Looks for a part of the text only, so the rest of the message may vary. A widget that is not a
// message box gives false.
bool isBoxSaying(QWidget* widget, const QString& text) {
  auto* box = qobject_cast<QMessageBox*>(widget);
  return box != nullptr && box->text().contains(text);
}

void showEditorRefusal(MainWindow& window, const Walk& walk) {
  onModal([](QWidget* w) { return qobject_cast<UserDlg*>(w) != nullptr; },
          [&walk](QWidget* editor) {
            editor->findChild<QComboBox*>(QStringLiteral("typeBox"))->setCurrentIndex(1);
            auto* from = editor->findChild<QDateTimeEdit*>(QStringLiteral("fromEdit"));
            auto* to = editor->findChild<QDateTimeEdit*>(QStringLiteral("toEdit"));
            // Puts the end a day before the start, for instance the 9th against the 10th, which is
            // the period the editor refuses in the picture.
            to->setDateTime(from->dateTime().addDays(-1));
            save(editor, walk, QStringLiteral("user-editor-refusal"));
            // Closes the editor without saving, so the service's users stay as they were and the
            // trigger below can return.
            static_cast<UserDlg*>(editor)->reject();
          });
  window.usersWindow()->addNewUserAction->trigger();
}

// An import of a file with good and bad lines, stopped at the confirmation.
void showImportConfirmation(MainWindow& window, const Walk& walk) {
  const QString file = QDir::temp().filePath(QStringLiteral("kestrin-screens-users.txt"));
  QFile out(file);
  require(out.open(QIODevice::WriteOnly), "cannot write the users file");
  // The lines differ where an import has something to check: the second has a phone of five
  // digits, the first and fourth share the value 1 in their second field, and the fifth has 1200
  // there. The third carries a period with a bare date at one end and a date with a time at the
  // other.
  out.write("1,1,0501234567,0,30,30,1,Коваленко І.,кв. 12,,,,,0,0\r\n"
            "1,2,05011,0,30,30,1,Шевченко О.,,,,,,0,0\r\n"
            "1,3,0933456789,1,30,30,1,Гість,,2026-12-17,2026-12-18 12:00,,,0,0\r\n"
            "1,1,0672345678,0,30,30,1,,,,,,,0,0\r\n"
            "1,1200,0634567890,0,30,30,1,,,,,,,0,0\r\n");
  // Writes out what is still buffered, so that the import reads the complete file.
  out.close();
  // All three handlers are set up before the trigger and wait side by side. Each matches a
  // different dialog, so the order in which they are registered does not matter.
  onModal([](QWidget* w) { return isBoxSaying(w, QStringLiteral("Імпортувати?")); },
          [](QWidget* box) { button(box, QStringLiteral("Імпортувати"))->click(); });
  onModal([](QWidget* w) { return qobject_cast<QFileDialog*>(w) != nullptr; },
          [file](QWidget* dialog) {
            static_cast<QFileDialog*>(dialog)->selectFile(file);
            // The cast is needed because accept() is protected in QFileDialog but public in
            // QDialog; being virtual, the call still runs the file dialog's version.
            static_cast<QDialog*>(dialog)->accept();  // as a click on its accept button
          });
  onModal([](QWidget* w) { return isBoxSaying(w, QStringLiteral("Замінити список")); },
          [&walk](QWidget* box) {
            save(box, walk, QStringLiteral("import-confirmation"));
            // Cancelling here leaves the list on the service unreplaced, so the later screens show
            // the same users.
            button(box, QStringLiteral("Скасувати"))->click();
          });
  window.usersWindow()->importUsersAction->trigger();
  // Relies on trigger() returning only after the dialogs have closed; removed earlier, the file
  // would be missing when the import reads it.
  QFile::remove(file);
}

// Stops the service and saves the devices view once its rows are greyed as stale: the console tells a lost
// connection there and on the status line, and goes on trying to reach the service.
void showConnectionLost(MainWindow& window, const Walk& walk) {
  const auto* rows = window.devicesWindow()->findChild<DeviceTableModel*>();
  require(rows != nullptr, "no devices model");
  // The signal goes to the process given by --service-pid, and the caller has checked that the
  // number is above 0: kill() with 0 would signal this program's own process group.
  require(kill(static_cast<pid_t>(walk.servicePid), SIGTERM) == 0, "cannot stop the service");
  require(QTest::qWaitFor([rows] { return rows->isStale(); }, kPatienceMs), "the lost connection was not shown");
  save(&window, walk, QStringLiteral("devices-stale"));
}

// The help's search tab with the pages that hold a word, the first of them opened.
void searchHelp(HelpWindow* help, const Walk& walk) {
  HelpSearchTab* search = help->searchTab();
  help->findChild<QTabWidget*>()->setCurrentWidget(search);
  search->queryField()->setText(QStringLiteral("пристрій"));
  QTest::keyClick(search->queryField(), Qt::Key_Return);
  QListWidget* results = search->resultList();
  require(QTest::qWaitFor([results] { return results->count() > 0; }, kPatienceMs), "no help search results");
  // The item's rectangle is in viewport coordinates, so the click is sent to the viewport and not
  // to the list widget.
  QTest::mouseClick(results->viewport(), Qt::LeftButton, {}, results->visualItemRect(results->item(0)).center());
  QTest::qWait(500);
  save(help, walk, QStringLiteral("help-search"));
}

// The operators, the record of actions and the holidays, each once the service's answer is shown.
void showAdministratorPages(SettingWindow& settings, const Walk& walk) {
  settings.resize(900, 520);
  settings.tabs()->setCurrentWidget(settings.operatorsPage());
  // More than one row is needed because the second, index 1, is selected for the picture.
  require(QTest::qWaitFor([&] { return settings.operatorsPage()->model()->rowCount() > 1; }, kPatienceMs),
          "no operators listed");
  settings.operatorsPage()->table()->selectRow(1);
  save(&settings, walk, QStringLiteral("settings-operators"));
  settings.tabs()->setCurrentWidget(settings.auditPage());
  require(QTest::qWaitFor([&] { return settings.auditPage()->model()->rowCount() > 0; }, kPatienceMs),
          "the record is empty");
  save(&settings, walk, QStringLiteral("settings-audit"));
  settings.tabs()->setCurrentWidget(settings.holidaysPage());
  // Waits for at least one marked day, so the service must already hold a holiday for the walk to
  // get past this page.
  require(QTest::qWaitFor([&] { return !settings.holidaysPage()->marked().isEmpty(); }, kPatienceMs),
          "no holidays marked");
  save(&settings, walk, QStringLiteral("settings-holidays"));
  settings.tabs()->setCurrentWidget(settings.alertSettingsPage());
  // No condition is tested for this page; it gets a fixed half second to fill.
  QTest::qWait(500);
  save(&settings, walk, QStringLiteral("settings-alerts"));
}

// The alerts window opened by the bell, with the open alerts listed.
void showAlerts(MainWindow& window, const Walk& walk) {
  window.devicesWindow()->alertsButton()->click();
  AlertsWindow* alerts = window.alertsWindow();
  // The null test comes first, so the waiting condition is never run on a missing window.
  require(alerts != nullptr && QTest::qWaitFor([&] { return alerts->model()->rowCount() > 0; }, kPatienceMs),
          "no alerts listed");
  alerts->table()->selectRow(0);
  save(alerts, walk, QStringLiteral("alerts"));
  alerts->close();
}

// A dispatcher's console: the main menu, drawn over the window, with what the role may not use greyed.
void showDispatcherMenu(const Walk& walk) {
  // A second console with a login of its own; the administrator's window stays open and logged in
  // beside it.
  MainWindow window(false);
  window.resize(1100, 650);
  window.show();
  logIn(window, walk, walk.dispatcher, walk.dispatcherPassword, {});
  QMenu* menu = nullptr;
  // Queued before the click, because the open menu holds the click up until it closes; this
  // function then runs inside the menu's event loop.
  QTimer::singleShot(0, [&] {
    require(QTest::qWaitFor([&] { return (menu = window.findChild<QMenu*>()) != nullptr && menu->isVisible(); },
                            kPatienceMs),
            "no menu");
    menu->setActiveAction(window.devicesWindow()->settingsAction);
    QTest::qWait(300);
    QPixmap picture = window.grab();
    QPainter painter(&picture);
    // The menu is a window of its own and so is absent from the grabbed picture. Its position is
    // global, so the window's origin is subtracted: a menu at (110, 120) over a window at (100,
    // 80) is drawn at (10, 40).
    painter.drawPixmap(menu->pos() - window.mapToGlobal(QPoint(0, 0)), menu->grab());
    // The painter has to let go of the pixmap before it is saved.
    painter.end();
    require(picture.save(walk.out.filePath(QStringLiteral("dispatcher-menu.png"))), "cannot write a picture");
    std::printf("saved dispatcher-menu.png\n");
    // Closing the menu lets the click below return and the function finish.
    menu->close();
  });
  window.devicesWindow()->menuButton()->click();
  window.close();
}

// The users view's device's command history, once every command there has ended.
void showCommandHistory(MainWindow& window, const Walk& walk) {
  window.usersWindow()->commandHistoryAction->trigger();
  CommandHistoryWindow* history = window.commandHistoryWindow();
  require(history != nullptr, "no command history window");
  auto* table = history->findChild<QTableView*>(QStringLiteral("commandsTable"));
  require(pollUntil(window, [&] { return table->model()->rowCount() > 0; }), "the command history is empty");
  // The result is not checked: if some command still has an empty column 7 when the patience runs
  // out, the picture is taken all the same.
  pollUntil(window, [&] {
    for (int row = 0; row < table->model()->rowCount(); ++row)
      if (table->model()->index(row, 7).data().toString().isEmpty()) return false;
    return true;
  });
  save(history, walk, QStringLiteral("command-history"));
  history->close();
}

// The people window with the person found on the devices that hold them.
void showPeople(MainWindow& window, const Walk& walk) {
  window.devicesWindow()->findPeopleAction->trigger();
  PeopleWindow* people = window.peopleWindow();
  require(people != nullptr, "no people window");
  QTest::keyClicks(people->searchField(), walk.person);
  QTest::keyClick(people->searchField(), Qt::Key_Return);
  auto* table = people->findChild<QTableView*>(QStringLiteral("peopleTable"));
  // Two rows are required, so the phone given with --person has to be found at least twice.
  require(QTest::qWaitFor([&] { return table->model()->rowCount() >= 2; }, kPatienceMs), "the person is not found");
  table->selectRow(0);
  save(people, walk, QStringLiteral("people"));
  people->close();
}

// The order matters: the users view opened by openDevice stays in use for the editor, the import,
// the events and the command history, until its back action returns to the devices. Windows opened
// on the way are closed before the next step.
void walkScreens(MainWindow& window, const Walk& walk) {
  QTableView* devices = window.devicesWindow()->table();
  // A fleet of fewer than three devices ends the run here.
  require(pollUntil(window, [&] { return devices->model()->rowCount() >= 3; }), "the fleet is not listed");
  // Waits until every row shows "Онлайн" in column 3 and something other than "0.0" in column 4.
  // The result is ignored, so one device that stays offline costs the full patience but does not
  // stop the walk.
  pollUntil(window, [&] {
    for (int row = 0; row < devices->model()->rowCount(); ++row)
      if (devices->model()->index(row, 3).data().toString() != QStringLiteral("Онлайн") ||
          devices->model()->index(row, 4).data().toString() == QStringLiteral("0.0"))
        return false;
    return true;
  });
  // The button's text is the number of open alerts; showAlerts needs at least one to select.
  require(pollUntil(window, [&] { return window.devicesWindow()->alertsButton()->text() != QStringLiteral("0"); }),
          "no open alerts");
  save(&window, walk, QStringLiteral("devices"));
  showAlerts(window, walk);

  openDevice(window, walk);
  save(&window, walk, QStringLiteral("users"));

  auto* users = window.usersWindow()->findChild<QTableView*>(QStringLiteral("usersTable"));
  // The editor opens for the selected user, so the row is chosen before the edit action is
  // triggered.
  users->selectRow(walk.userRow);
  onModal([](QWidget* w) { return qobject_cast<UserDlg*>(w) != nullptr; },
          [&walk](QWidget* editor) {
            save(editor, walk, QStringLiteral("user-editor"));
            static_cast<UserDlg*>(editor)->reject();
          });
  window.usersWindow()->editUserAction->trigger();
  users->clearSelection();
  showEditorRefusal(window, walk);
  showImportConfirmation(window, walk);

  window.usersWindow()->openEventsLogWindowAction->trigger();
  auto* events = window.eventLogWindow()->findChild<QTableView*>(QStringLiteral("eventsTable"));
  require(pollUntil(window, [&] { return events->model()->rowCount() > 0; }), "the event log is empty");
  save(&window, walk, QStringLiteral("events"));

  // Leaves the events for the users view, from which the command history is opened.
  window.eventLogWindow()->beckButtonClickAction->trigger();
  showCommandHistory(window, walk);
  window.usersWindow()->beckButtonClickAction->trigger();
  showPeople(window, walk);
  window.devicesWindow()->settingsAction->trigger();
  SettingWindow* settings = nullptr;
  // The settings window is looked up among the main window's children until it appears; it needs
  // no onModal handler.
  require(QTest::qWaitFor([&] { return (settings = window.findChild<SettingWindow*>()) != nullptr; }, kPatienceMs),
          "no settings window");
  save(settings, walk, QStringLiteral("settings"));
  showAdministratorPages(*settings, walk);
  settings->close();

  window.devicesWindow()->helpAction->trigger();
  HelpWindow* help = window.devicesWindow()->helpWindow();
  require(help != nullptr, "no help window");
  help->resize(900, 600);
  // The help gets a fixed second to lay out its page, as no condition is tested.
  QTest::qWait(1000);
  save(help, walk, QStringLiteral("help"));
  searchHelp(help, walk);
  help->close();
  if (!walk.dispatcher.isEmpty()) showDispatcherMenu(walk);
  // Has to be the last step: every earlier screen, the dispatcher's login included, needs the
  // service running.
  if (walk.servicePid > 0) showConnectionLost(window, walk);
}

// Both readings are totals for the process, so their difference is what opening the users added:
// 90000 kB and then 97000 kB would mean 7000 kB.
void measure(MainWindow& window, const Walk& walk) {
  QTableView* devices = window.devicesWindow()->table();
  require(pollUntil(window, [&] { return devices->model()->rowCount() > 0; }), "no devices listed");
  // Two seconds for the work that follows the arrival of the rows, so that the reading is not
  // taken in the middle of it.
  QTest::qWait(2000);
  std::printf("devices listed: %d, VmRSS %ld kB\n", devices->model()->rowCount(), residentKb());
  openDevice(window, walk);
  QTest::qWait(2000);
  auto* users = window.usersWindow()->findChild<QTableView*>(QStringLiteral("usersTable"));
  std::printf("users shown: %d, VmRSS %ld kB\n", users->model()->rowCount(), residentKb());
}

}  // namespace

int main(int argc, char** argv) {
  kestrin::init_locations();
  // Takes Qt's own arguments, such as -platform, out of the list before the parser sees the rest.
  QApplication app(argc, argv);
  initResources();
  registerMappingType();

  QCommandLineParser parser;
  parser.setApplicationDescription(QStringLiteral("Saves pictures of the console's screens (admin port and password "
                                                  "from KESTRIN_ADMIN_PORT and KESTRIN_PASSWORD)."));
  parser.addHelpOption();
  parser.addOptions({{QStringLiteral("out"), QStringLiteral("Folder of the pictures."), QStringLiteral("dir"),
                      QStringLiteral(".")},
                     {QStringLiteral("device"), QStringLiteral("IMEI of the device to open."), QStringLiteral("imei")},
                     {QStringLiteral("person"), QStringLiteral("Phone searched in the people window."),
                      QStringLiteral("phone")},
                     {QStringLiteral("user-row"), QStringLiteral("Row of the user shown in the editor."),
                      QStringLiteral("row"), QStringLiteral("0")},
                     {QStringLiteral("memory"), QStringLiteral("Report resident memory instead of pictures.")},
                     {QStringLiteral("dispatcher"),
                      QStringLiteral("Operator whose menu is shown (password in KESTRIN_DISPATCHER_PASSWORD)."),
                      QStringLiteral("name")},
                     {QStringLiteral("service-pid"),
                      QStringLiteral("Process of the service, stopped at the end to show the connection lost."),
                      QStringLiteral("pid"), QStringLiteral("0")}});
  // Ends the program itself on --help or an unknown option.
  parser.process(app);
  // The values follow the order of Walk's fields. A user row or pid that is not a number turns
  // into 0, which means the first row, or a service left running. Both passwords are read from the
  // environment and have no option.
  const Walk walk{QDir(parser.value(QStringLiteral("out"))), qEnvironmentVariable("KESTRIN_PASSWORD"),
                  parser.value(QStringLiteral("device")), parser.value(QStringLiteral("person")),
                  parser.value(QStringLiteral("user-row")).toInt(),
                  parser.isSet(QStringLiteral("memory")), parser.value(QStringLiteral("service-pid")).toLongLong(),
                  parser.value(QStringLiteral("dispatcher")), qEnvironmentVariable("KESTRIN_DISPATCHER_PASSWORD")};
  // Checked for both modes, since the pictures and the memory report each open this device.
  require(!walk.device.isEmpty(), "--device is required");
  // Creates missing parent folders too; a folder that already exists is fine.
  walk.out.mkpath(QStringLiteral("."));

  MainWindow window(false);
  window.resize(1100, 650);
  window.show();
  // The empty name logs in as admin, and memory mode passes an empty picture name so that nothing
  // is saved.
  logIn(window, walk, {}, walk.password, walk.memory ? QString() : QStringLiteral("login"));
  if (walk.memory) {
    measure(window, walk);
  } else {
    walkScreens(window, walk);
  }
  // There is no app.exec(): events have been handled inside the waits, and the program ends when
  // the walk does.
  return 0;
}
