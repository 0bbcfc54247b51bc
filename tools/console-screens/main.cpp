// console-screens: walks the console's main screens against a running service and saves a picture of each
// (login, devices, users, user editor, events, settings, help); with --memory it reports the console's resident
// memory once the devices are listed and once a device's users are shown.
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>

#include <QAbstractButton>
#include <QAbstractItemModel>
#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTableView>
#include <QTest>
#include <QTimer>

#include "common/Locations.hpp"
#include "console/Mapping.hpp"
#include "console/Resources.hpp"
#include "console/devices/DevicesWindow.hpp"
#include "console/dialogs/LogInDialog.hpp"
#include "console/events/EventLogWindow.hpp"
#include "console/help/HelpWindow.hpp"
#include "console/settings/SettingWindow.hpp"
#include "console/shell/MainWindow.hpp"
#include "console/users/UserDlg.hpp"
#include "console/users/UsersWindow.hpp"

namespace {

using namespace kestrin::console;

constexpr int kPatienceMs = 120000;

struct Walk {
  QDir out;
  QString password;
  QString device;
  int userRow;
  bool memory;
};

// Resident memory of this process in kB, from /proc.
long residentKb() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  }
  return -1;
}

void require(bool done, const char* what) {
  if (done) return;
  std::fprintf(stderr, "console-screens: %s\n", what);
  std::exit(1);
}

// Lets pending paints and layouts run, then saves the widget's picture.
void save(QWidget* widget, const Walk& walk, const QString& name) {
  QTest::qWait(300);
  require(widget->grab().save(walk.out.filePath(name + QStringLiteral(".png"))), "cannot write a picture");
  std::printf("saved %s.png\n", qPrintable(name));
}

// Once the next modal dialog of this kind is active, runs `act` on it.
void onModal(const std::function<bool(QWidget*)>& match, std::function<void(QWidget*)> act) {
  auto* timer = new QTimer;
  QObject::connect(timer, &QTimer::timeout, [timer, match, act] {
    QWidget* modal = QApplication::activeModalWidget();
    if (modal == nullptr || !modal->isVisible() || !match(modal)) return;
    timer->deleteLater();
    timer->stop();
    act(modal);
  });
  timer->start(20);
}

QAbstractButton* button(QWidget* parent, const QString& text) {
  for (auto* candidate : parent->findChildren<QAbstractButton*>()) {
    if (candidate->text() == text) return candidate;
  }
  return nullptr;
}

// Polls the view on screen until the condition holds.
bool pollUntil(MainWindow& window, const std::function<bool()>& condition) {
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, &window, &MainWindow::updateData);
  poll.start(500);
  return QTest::qWaitFor(condition, kPatienceMs);
}

int rowOf(const QTableView* table, int column, const QString& text) {
  const QAbstractItemModel* model = table->model();
  for (int row = 0; row < model->rowCount(); ++row) {
    if (model->index(row, column).data().toString() == text) return row;
  }
  return -1;
}

void logIn(MainWindow& window, const Walk& walk) {
  onModal([](QWidget* w) { return qobject_cast<LogInDialog*>(w) != nullptr; },
          [&walk](QWidget* dialog) {
            QTest::keyClicks(dialog->findChild<QLineEdit*>(), walk.password);
            if (!walk.memory) save(dialog, walk, QStringLiteral("login"));
            button(dialog, QStringLiteral("Авторизуватись"))->click();
          });
  window.login();
  require(QTest::qWaitFor([&window] { return window.updateTimer()->isActive(); }, kPatienceMs), "login failed");
}

void openDevice(MainWindow& window, const Walk& walk) {
  QTableView* devices = window.devicesWindow()->table();
  require(pollUntil(window, [&] { return rowOf(devices, 1, walk.device) >= 0; }), "the device is not listed");
  devices->selectRow(rowOf(devices, 1, walk.device));
  window.devicesWindow()->openUsersWindowAction->trigger();
  auto* users = window.usersWindow()->findChild<QTableView*>(QStringLiteral("usersTable"));
  require(pollUntil(window, [&] { return users->model()->rowCount() > walk.userRow; }), "the users are not listed");
}

void walkScreens(MainWindow& window, const Walk& walk) {
  QTableView* devices = window.devicesWindow()->table();
  require(pollUntil(window, [&] { return devices->model()->rowCount() >= 3; }), "the fleet is not listed");
  pollUntil(window, [&] {
    for (int row = 0; row < devices->model()->rowCount(); ++row)
      if (devices->model()->index(row, 3).data().toString() != QStringLiteral("Онлайн") ||
          devices->model()->index(row, 4).data().toString() == QStringLiteral("0.0"))
        return false;
    return true;
  });
  save(&window, walk, QStringLiteral("devices"));

  openDevice(window, walk);
  save(&window, walk, QStringLiteral("users"));

  auto* users = window.usersWindow()->findChild<QTableView*>(QStringLiteral("usersTable"));
  users->selectRow(walk.userRow);
  onModal([](QWidget* w) { return qobject_cast<UserDlg*>(w) != nullptr; },
          [&walk](QWidget* editor) {
            save(editor, walk, QStringLiteral("user-editor"));
            static_cast<UserDlg*>(editor)->reject();
          });
  window.usersWindow()->editUserAction->trigger();
  users->clearSelection();

  window.usersWindow()->openEventsLogWindowAction->trigger();
  auto* events = window.eventLogWindow()->findChild<QTableView*>(QStringLiteral("eventsTable"));
  require(pollUntil(window, [&] { return events->model()->rowCount() > 0; }), "the event log is empty");
  save(&window, walk, QStringLiteral("events"));

  window.eventLogWindow()->beckButtonClickAction->trigger();
  window.usersWindow()->beckButtonClickAction->trigger();
  window.devicesWindow()->settingsAction->trigger();
  SettingWindow* settings = nullptr;
  require(QTest::qWaitFor([&] { return (settings = window.findChild<SettingWindow*>()) != nullptr; }, kPatienceMs),
          "no settings window");
  save(settings, walk, QStringLiteral("settings"));
  settings->close();

  window.devicesWindow()->helpAction->trigger();
  HelpWindow* help = window.devicesWindow()->helpWindow();
  require(help != nullptr, "no help window");
  help->resize(900, 600);
  QTest::qWait(1000);
  save(help, walk, QStringLiteral("help"));
  help->close();
}

void measure(MainWindow& window, const Walk& walk) {
  QTableView* devices = window.devicesWindow()->table();
  require(pollUntil(window, [&] { return devices->model()->rowCount() > 0; }), "no devices listed");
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
                     {QStringLiteral("user-row"), QStringLiteral("Row of the user shown in the editor."),
                      QStringLiteral("row"), QStringLiteral("0")},
                     {QStringLiteral("memory"), QStringLiteral("Report resident memory instead of pictures.")}});
  parser.process(app);
  const Walk walk{QDir(parser.value(QStringLiteral("out"))), qEnvironmentVariable("KESTRIN_PASSWORD"),
                  parser.value(QStringLiteral("device")), parser.value(QStringLiteral("user-row")).toInt(),
                  parser.isSet(QStringLiteral("memory"))};
  require(!walk.device.isEmpty(), "--device is required");
  walk.out.mkpath(QStringLiteral("."));

  MainWindow window(false);
  window.resize(1100, 650);
  window.show();
  logIn(window, walk);
  if (walk.memory) {
    measure(window, walk);
  } else {
    walkScreens(window, walk);
  }
  return 0;
}
