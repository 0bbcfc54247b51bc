// The console's main window.
#include "console/shell/MainWindow.hpp"

#include <utility>

#include <QApplication>
#include <QCloseEvent>
#include <QDateTime>
#include <QFrame>
#include <QIcon>
#include <QSplitter>
#include <QStackedWidget>
#include <QTextDocument>
#include <QThread>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "common/ServerConfig.hpp"
#include "console/Requests.hpp"
#include "console/commands/CommandHistoryWindow.hpp"
#include "console/alerts/AlertNotifier.hpp"
#include "console/alerts/AlertsWindow.hpp"
#include "console/devices/DeviceImportDlg.hpp"
#include "console/devices/DevicesWindow.hpp"
#include "console/dialogs/ChangePasswordDialog.hpp"
#include "console/dialogs/InfoMessagesBox.hpp"
#include "console/dialogs/LogInDialog.hpp"
#include "console/dialogs/MsgBoxBase.hpp"
#include "console/events/EventLogWindow.hpp"
#include "console/people/PeopleWindow.hpp"
#include "console/settings/SettingWindow.hpp"
#include "console/shell/ChangeFollower.hpp"
#include "console/shell/OperatorRights.hpp"
#include "console/shell/StatusArea.hpp"
#include "console/shell/WebWorker.hpp"
#include "console/views/JsonRowsModel.hpp"
#include "console/users/UsersWindow.hpp"

namespace kestrin::console {

namespace {

// Builds the console's window and routes requests and answers between its views and two background
// threads. A view's request is re-emitted through sendDataSignal, counted, and passed to the
// worker; the answer returns through dataReceived to processData, which hands out its parts by
// key. The follower brings changes by itself through applyChanges, and followsChanges_ then
// narrows what the timer's polls ask for. Logging in starts the timer, and a failure stops it,
// greys the rows and leads back to the login dialog. shutDown ends both threads and must run
// before the window's members go. The constant is the timer's period: five seconds.
constexpr int kPollIntervalMs = 5000;

}  // namespace

MainWindow::MainWindow(bool standalone, QWidget* parent) : QMainWindow(parent), standalone_(standalone) {
  setWindowIcon(QIcon(QStringLiteral(":/img/barrier_gate256.ico")));
  setWindowTitle(QStringLiteral("Kestrin"));
  resize(700, 500);

  stack_ = new QStackedWidget(this);
  devicesWindow_ = new DevicesWindow(this);
  usersWindow_ = new UsersWindow(this);
  eventLogWindow_ = new EventLogWindow(this);
  stack_->insertWidget(DevicesView, devicesWindow_);
  stack_->insertWidget(UsersView, usersWindow_);
  stack_->insertWidget(EventsView, eventLogWindow_);
  stack_->setCurrentIndex(DevicesView);
  alertsWindow_ = new AlertsWindow(this);
  alertNotifier_ = new AlertNotifier(this);
  // Built after the four windows because it stores pointers to their actions and copies the tool
  // tips they have at this moment.
  rights_ = std::make_unique<OperatorRights>(*devicesWindow_, *usersWindow_, *eventLogWindow_, *alertsWindow_);

  auto* splitter = new QSplitter(Qt::Vertical, this);
  splitter->addWidget(stack_);
  splitter->addWidget(makeStatusFrame());
  splitter->setStretchFactor(0, 9);
  splitter->setStretchFactor(1, 1);
  // The first split is nine to one: at the height of 500 set above, 450 for the views and 50 for
  // the status frame, which is also that frame's minimum height.
  splitter->setSizes({9 * height() / 10, height() / 10});
  setCentralWidget(splitter);

  // The worker has to exist before startFollower, which connects to its channelOpened signal.
  startWorker();
  startFollower();
  connectViews();
  show();

  // The timer is created before login() because the dialog runs its own event loop, and both
  // loggedIn and loginFailed use the timer. It stays idle until a login succeeds.
  updateTimer_ = new QTimer(this);
  updateTimer_->setInterval(kPollIntervalMs);
  connect(updateTimer_, &QTimer::timeout, this, &MainWindow::pollTick);

  if (standalone_) login();
  connect(qApp, &QCoreApplication::aboutToQuit, this, &QWidget::close);
}

// The QThread objects are children of this window, and Qt aborts the program when a running
// QThread is destroyed. Both threads are therefore stopped here, before the base class deletes the
// children.
MainWindow::~MainWindow() { shutDown(); }

QWidget* MainWindow::makeStatusFrame() {
  statusLine_ = new StatusArea;

  auto* frame = new QFrame;
  // The name ties the style sheet to this one frame. A plain QFrame selector would also colour the
  // status area inside it, since a text browser is a QFrame too.
  frame->setObjectName(QStringLiteral("statusFrame"));
  frame->setStyleSheet(QStringLiteral("QFrame#statusFrame { background-color: #c4ffa9; }"));
  frame->setMinimumHeight(50);
  auto* layout = new QVBoxLayout(frame);
  layout->setContentsMargins(5, 5, 5, 5);
  layout->addWidget(statusLine_);
  return frame;
}

void MainWindow::connectViews() {
  // Connecting signal to signal makes the window's own sendDataSignal the single way out, so each
  // of these requests is counted and reaches the worker without the views knowing it.
  connect(devicesWindow_, &DevicesWindow::sendDataSignal, this, &MainWindow::sendDataSignal);
  connect(usersWindow_, &UsersWindow::sendDataSignal, this, &MainWindow::sendDataSignal);
  connect(eventLogWindow_, &EventLogWindow::sendDataSignal, this, &MainWindow::sendDataSignal);
  connect(alertsWindow_, &AlertsWindow::sendDataSignal, this, &MainWindow::sendDataSignal);
  connect(devicesWindow_->alertsButton(), &QToolButton::clicked, alertsWindow_, &AlertsWindow::open);
  connect(devicesWindow_->openUsersWindowAction, &QAction::triggered, this, &MainWindow::openUsersWindow);
  connect(devicesWindow_->importDevicesAction, &QAction::triggered, this, &MainWindow::importDevices);
  connect(devicesWindow_->findPeopleAction, &QAction::triggered, this, &MainWindow::openPeopleWindow);
  // This only asks for the configuration; the settings window opens when processData finds the
  // config object in the answer.
  connect(devicesWindow_->settingsAction, &QAction::triggered, this,
          [this] { emit sendDataSignal(requests::config()); });
  connect(devicesWindow_->changePasswordAction, &QAction::triggered, this, [this] {
    if (const std::optional<Mapping> request = ChangePasswordDialog::ask(this)) emit sendDataSignal(*request);
  });
  connect(usersWindow_, &UsersWindow::statusMessage, this, &MainWindow::appendMessage);
  connect(usersWindow_->beckButtonClickAction, &QAction::triggered, this, &MainWindow::closeUsersWindow);
  connect(usersWindow_->openEventsLogWindowAction, &QAction::triggered, this, &MainWindow::openEventsLogWindow);
  connect(usersWindow_->commandHistoryAction, &QAction::triggered, this, &MainWindow::openCommandHistory);
  connect(eventLogWindow_->beckButtonClickAction, &QAction::triggered, this, &MainWindow::closeEventsLogWindow);
}

void MainWindow::startWorker() {
  thread_ = new QThread(this);
  // Created without a parent because Qt refuses to move an object that has one to another thread.
  // Its deletion is tied to the thread's finished signal instead.
  worker_ = new WebWorker;
  worker_->moveToThread(thread_);
  // The signal is emitted from the window's thread while the worker lives in its own, so the
  // connection is queued and the login does not block the window.
  connect(worker_, &WebWorker::start, worker_, &WebWorker::login);
  connect(worker_, &WebWorker::finished, thread_, &QThread::quit);
  connect(thread_, &QThread::finished, worker_, &QObject::deleteLater);
  // Counts each request at the moment it is emitted, including those relayed from the views and
  // dialogs. updateData relies on the count being up to date as soon as its emits return.
  connect(this, &MainWindow::sendDataSignal, this, [this] { ++requestsSent_; });
  connect(this, &MainWindow::sendDataSignal, worker_, &WebWorker::sendToServer);
  // Having this window as the context object makes the lambda run in the window's thread, so both
  // counters are touched by one thread and need no lock.
  connect(worker_, &WebWorker::requestDone, this, [this] { ++requestsDone_; });
  connect(worker_, &WebWorker::dataReceived, this, &MainWindow::processData);
  connect(worker_, &WebWorker::connectionSignal, statusLine_, &QTextBrowser::append);
  connect(worker_, &WebWorker::loggedInSignal, this, &MainWindow::loggedIn);
  connect(worker_, &WebWorker::loginFailedSignal, this, &MainWindow::loginFailed);
  thread_->start();
}

// The worker hands each login's access straight to the follower, whose own thread may be held in a poll.
void MainWindow::startFollower() {
  followerThread_ = new QThread(this);
  follower_ = new ChangeFollower;
  follower_->moveToThread(followerThread_);
  connect(followerThread_, &QThread::finished, follower_, &QObject::deleteLater);
  // The direct connection runs restart in the thread that emits channelOpened. A queued call would
  // wait in the follower's event loop until the held poll returned.
  connect(worker_, &WebWorker::channelOpened, follower_, &ChangeFollower::restart, Qt::DirectConnection);
  connect(follower_, &ChangeFollower::changesReceived, this, &MainWindow::applyChanges);
  connect(follower_, &ChangeFollower::changesUnsupported, this, &MainWindow::pollWithoutChanges);
  connect(follower_, &ChangeFollower::connectionLost, this, &MainWindow::showViewsStale);
  followerThread_->start();
}

void MainWindow::login() {
  // The worker is null once shutDown has run, and no login can be started after that.
  if (!worker_) return;
  auto* dialog = new LogInDialog(this);
  if (dialog->exec() != QDialog::Accepted) {
    close();
    return;
  }
  const Mapping data = dialog->getData();
  emit worker_->start(QStringLiteral("localhost"), admin_port(), text(data["username"]), text(data["password"]));
}

// The timer and the follower stop and the rows go grey on each failure, even when a box is already
// open. Only the box and the login dialog are limited to one at a time.
void MainWindow::loginFailed(const QString& title, const QString& message) {
  updateTimer_->stop();
  if (follower_) follower_->stop();
  followsChanges_ = false;
  showViewsStale();
  // The box and the dialog below run nested event loops in which further failures can arrive. The
  // flag turns those away, so that boxes do not pile up.
  if (reloginInProgress_ || !worker_) return;
  reloginInProgress_ = true;
  auto* box = new MsgBoxBase(QMessageBox::Warning, QStringLiteral(":/img/barrier_gate256.ico"), title, message,
                             QStringLiteral("OK"));
  box->setObjectName(QStringLiteral("login_error"));
  box->exec();
  box->deleteLater();
  login();
  // Cleared only after login() returns. The new attempt runs in the worker's thread, so its own
  // failure arrives later and opens a fresh box.
  reloginInProgress_ = false;
}

// The login's own answer brings the device list, so the devices view asks for the alerts alone; a users or events
// view on screen asks for its rows at once.
void MainWindow::loggedIn() {
  // Lets showViewsStale announce the next loss again.
  connectionLost_ = false;
  updateTimer_->start();
  if (stack_->currentIndex() == DevicesView) {
    emit sendDataSignal(alertsRequest());
  } else {
    updateData();
  }
}

void MainWindow::showOperator(const Mapping& account) {
  const QString name = text(account.value("name", Mapping()));
  const QString role = roleTitle(text(account.value("role", Mapping())));
  setWindowTitle(QStringLiteral("Kestrin — %1 (%2)").arg(name, role));
  appendMessage(QStringLiteral("Оператор: %1, роль: %2").arg(name, role));
  // A role name the console does not know leaves operatorRole_ empty and skips apply, so the
  // actions keep the state they had.
  operatorRole_ = roleFromName(text(account.value("role", Mapping())));
  if (operatorRole_) rights_->apply(*operatorRole_);
}

// Every view's and window's rows stay on screen, greyed, until a fresh answer replaces them.
void MainWindow::showViewsStale() {
  // The search goes through all descendants, so the models of a new view are greyed too, as long
  // as they are parented somewhere under this window.
  for (JsonRowsModel* model : findChildren<JsonRowsModel*>()) model->setStale();
  emit connectionLost();
  // The exchange sets the flag and returns its old value, so the message is written on the first
  // failure only. loggedIn and applyChanges reset it.
  if (std::exchange(connectionLost_, true)) return;
  appendMessage(QStringLiteral("З'єднання з сервером втрачено: дані на екрані застарілі до наступної відповіді "
                               "сервера"));
}

// The worker answers requests in the order they were sent, so the poll is answered once as many requests are done
// as had been sent up to it.
void MainWindow::pollTick() {
  // For example, with 7 requests sent before a users poll that adds one, lastPollSent_ is 8, and
  // ticks are skipped until requestsDone_ reaches 8. Failed requests count as done, so a failure
  // does not block polling for good.
  if (requestsDone_ < lastPollSent_) return;
  updateData();
}

// Asks for what the current view shows. While the follower delivers changes and the alerts window
// shows no history, the devices view needs nothing, and a tick may send no request at all.
void MainWindow::updateData() {
  switch (stack_->currentIndex()) {
    case DevicesView:
      if (!followsChanges_) {
        emit sendDataSignal(devicesPollRequest());
      } else if (alertHistoryRows() > 0) {
        emit sendDataSignal(alertsRequest());
      }
      break;
    case UsersView: emit sendDataSignal(requests::deviceUsers(usersWindow_->imei())); break;
    case EventsView: emit sendDataSignal(requests::deviceEvents(eventLogWindow_->IMEI())); break;
    default: return;
  }
  // The history window is separate from the stack, so it is refreshed whichever of the views is
  // current. The pointer turns null when the window is closed, which ends these requests.
  if (commandHistory_) emit sendDataSignal(commandHistory_->request());
  // Taken after the emits so that it covers all of this poll's requests, two when the command
  // history is open as well.
  lastPollSent_ = requestsSent_;
}

// One answer may carry several parts, and each is looked up by its own key. The rows for users,
// the free slot and the events are the exception: at most one of them is used, and only when its
// view is current.
void MainWindow::processData(const Mapping& response) {
  if (!response.is_object() || response.empty()) return;
  showMessages(response);
  if (response.contains(keys::message)) appendMessage(text(response[keys::message]));
  if (response.contains(keys::operatorInfo) && response[keys::operatorInfo].is_object()) {
    showOperator(response[keys::operatorInfo]);
  }
  if (response.contains(keys::deviceList)) {
    devicesWindow_->updateModel(response[keys::deviceList]);
    // The users view holds its own online flag, so it is refreshed whenever the device rows
    // change.
    usersWindow_->setDeviceOnline(devicesWindow_->isOnline(usersWindow_->imei()));
  }
  if (response.contains(keys::config) && response[keys::config].is_object()) {
    const Mapping& config = response[keys::config];
    openSettingsWindow(config.value("host", Mapping()), config.value("port", Mapping()),
                       config.value("gui_port", Mapping()));
  }
  if (response.contains(keys::alerts)) showAlerts(response[keys::alerts]);
  if (response.contains(keys::alertSettings)) devicesWindow_->setThresholds(response[keys::alertSettings]);
  // These keys are built from the device the views show now, so a late answer for a device opened
  // earlier does not match and its rows are dropped.
  const std::string usersKey = keys::users(usersWindow_->imei());
  const std::string eventsKey = keys::events(eventLogWindow_->IMEI());
  const std::string slotKey = keys::freeSlot(usersWindow_->imei());
  if (stack_->currentIndex() == UsersView && response.contains(usersKey)) {
    usersWindow_->updateModel(response[usersKey]);
  } else if (stack_->currentIndex() == UsersView && response.contains(slotKey)) {
    // Anything but an integer, such as null, becomes an empty id, and the dialog is still opened
    // with it.
    const std::optional<int> id =
        response[slotKey].is_number_integer() ? std::optional(response[slotKey].get<int>()) : std::nullopt;
    // The editor's modal loop runs once this answer is handled, not inside its handling.
    QMetaObject::invokeMethod(usersWindow_, [this, id] { usersWindow_->addUserDlg(id); }, Qt::QueuedConnection);
  } else if (stack_->currentIndex() == EventsView && response.contains(eventsKey)) {
    eventLogWindow_->updateModel(response[eventsKey]);
  }
}

// The open alerts of a changes answer go apart: the alerts window may be showing the history.
void MainWindow::applyChanges(const Mapping& answer) {
  // Set by the first changes answer; from then on updateData leaves the device list out of its
  // polls. loginFailed and pollWithoutChanges clear it.
  followsChanges_ = true;
  connectionLost_ = false;
  // The copy goes through processData without the alerts. Left in, they would be shown as a full
  // answer and would replace the history rows in the alerts window.
  Mapping shared = answer;
  shared.erase(keys::alerts);
  processData(shared);
  devicesWindow_->applyChanges(answer);
  // Repeated here because the line above may have changed the device's state after processData
  // looked at it.
  usersWindow_->setDeviceOnline(devicesWindow_->isOnline(usersWindow_->imei()));
  if (answer.contains(keys::alerts)) showAlerts(answer[keys::alerts], true);
}

// A service without `changes` answers it as any path it does not know: with nothing, or with the refusal of a
// right only administrators have; a waiting status line may ride on the answer. The login asked for the thresholds.
void MainWindow::pollWithoutChanges(const Mapping& answer) {
  followsChanges_ = false;
  if (answer.is_object() && answer.contains(keys::statusMessage)) {
    processData({{keys::statusMessage, answer[keys::statusMessage]}});
  }
}

// Everything goes to the status line, but only information texts go to the box. With waiting
// messages A of type info and B of another type, then an information line C, the status line gets
// A, B and C and a single box gets A and C.
void MainWindow::showMessages(const Mapping& response) {
  QStringList infos;
  const auto waiting = response.find(keys::messages);
  if (waiting != response.end() && waiting->is_array()) {
    for (const Mapping& message : *waiting) {
      if (!message.is_object()) continue;
      const QString line = text(message.value("text", Mapping()));
      appendMessage(line);
      if (message.value("type", Mapping()) == "info") infos << line;
    }
  }
  if (response.contains(keys::statusMessage)) {
    appendMessage(text(response[keys::statusMessage]));
  } else if (response.contains(keys::infoMessage)) {
    appendMessage(text(response[keys::infoMessage]));
    infos << text(response[keys::infoMessage]);
  }
  if (!infos.isEmpty()) showInfoMessages(infos);
}

void MainWindow::appendMessage(const QString& text) {
  const QString line = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss ")) + text;
  // append() guesses whether its text is rich text. Escaping the line first keeps markup in a
  // server's message visible as characters instead of being rendered.
  statusLine_->append(Qt::convertFromPlainText(line, Qt::WhiteSpaceNormal));
}

void MainWindow::showAlerts(const Mapping& rows, bool openOnly) {
  devicesWindow_->showAlerts(rows);
  // With the history on screen, open alerts alone would wipe it, so the window is skipped and its
  // rows come from the polls that updateData sends. The devices view and the notifier take the
  // rows in both cases.
  if (!openOnly || alertHistoryRows() == 0) alertsWindow_->showAlerts(rows);
  alertNotifier_->notice(rows);
}

// The history, which may be long, only while the alerts window shows it.
int MainWindow::alertHistoryRows() const { return alertsWindow_->isVisible() ? alertsWindow_->historyRows() : 0; }

Mapping MainWindow::alertsRequest() const { return requests::alerts(alertHistoryRows()); }

Mapping MainWindow::devicesPollRequest() const { return requests::devicesAndAlerts(alertHistoryRows()); }

void MainWindow::showInfoMessages(const QStringList& messages) {
  // The pointer is null before the first box and again once a box has been destroyed. A new box is
  // filled before it opens.
  const bool opening = infoBox_.isNull();
  if (opening) infoBox_ = new InfoMessagesBox(this);
  infoBox_->addMessages(messages);
  if (opening) infoBox_->open();
}

void MainWindow::openUsersWindow() {
  const auto device = devicesWindow_->selectedDevice();
  if (!device) return;
  // The device is set before the request goes out because processData matches the answer's key
  // against the imei the users view holds.
  usersWindow_->setup(device->rowId, device->imei, device->name);
  usersWindow_->setDeviceOnline(devicesWindow_->isOnline(device->imei));
  stack_->setCurrentIndex(UsersView);
  emit sendDataSignal(requests::deviceUsers(device->imei));
}

// Both views are reset, since the event log is opened for the users view's device. The devices are
// asked for at once instead of at the next tick, and this request does not move lastPollSent_.
void MainWindow::closeUsersWindow() {
  stack_->setCurrentIndex(DevicesView);
  usersWindow_->reset();
  eventLogWindow_->reset();
  emit sendDataSignal(devicesPollRequest());
}

void MainWindow::openEventsLogWindow() {
  stack_->setCurrentIndex(EventsView);
  // Must come before the request, which reads the IMEI back from this view.
  eventLogWindow_->setup(usersWindow_->imei(), usersWindow_->name());
  emit sendDataSignal(requests::deviceEvents(eventLogWindow_->IMEI()));
}

// The users view was not reset, so its device and rows are still there; the next tick polls it
// again.
void MainWindow::closeEventsLogWindow() { stack_->setCurrentIndex(UsersView); }

// Defined here rather than in the header because converting the QPointer needs the complete type,
// which the header only declares.
CommandHistoryWindow* MainWindow::commandHistoryWindow() const { return commandHistory_; }

PeopleWindow* MainWindow::peopleWindow() const { return people_; }

void MainWindow::openCommandHistory() {
  // An open window is reused and set to the current device below. The connections are made once
  // per window, as repeating them would send each request twice.
  if (!commandHistory_) {
    commandHistory_ = new CommandHistoryWindow(this);
    // Closing deletes the window, which clears the QPointer, so the next call builds a new one and
    // the polls stop asking for it.
    commandHistory_->setAttribute(Qt::WA_DeleteOnClose);
    connect(commandHistory_, &CommandHistoryWindow::sendDataSignal, this, &MainWindow::sendDataSignal);
    connect(worker_, &WebWorker::dataReceived, commandHistory_, &CommandHistoryWindow::responseReceived);
  }
  // The request is only a sample for the rights check and is not sent, so the command id 1 is
  // arbitrary.
  const auto gate = OperatorRights::gate(operatorRole_, requests::cancelCommand(usersWindow_->imei(), 1));
  commandHistory_->setChangesAllowed(gate.allowed, gate.toolTip);
  commandHistory_->setup(usersWindow_->imei(), usersWindow_->name());
  commandHistory_->show();
  commandHistory_->raise();
  emit sendDataSignal(commandHistory_->request());
}

void MainWindow::openPeopleWindow() {
  if (!people_) {
    people_ = new PeopleWindow(this);
    people_->setAttribute(Qt::WA_DeleteOnClose);
    connect(people_, &PeopleWindow::sendDataSignal, this, &MainWindow::sendDataSignal);
    connect(people_, &PeopleWindow::statusMessage, this, &MainWindow::appendMessage);
    connect(worker_, &WebWorker::dataReceived, people_, &PeopleWindow::responseReceived);
  }
  const auto gate = OperatorRights::gate(operatorRole_, requests::addPeople());
  people_->setChangesAllowed(gate.allowed, gate.toolTip);
  people_->show();
  people_->raise();
}

void MainWindow::importDevices() {
  auto* dialog = new DeviceImportDlg(this);
  connect(dialog, &DeviceImportDlg::sendDataSignal, this, &MainWindow::sendDataSignal);
  connect(worker_, &WebWorker::dataReceived, dialog, &DeviceImportDlg::responseReceived);
  connect(this, &MainWindow::connectionLost, dialog, &DeviceImportDlg::connectionLost);
  // Without a chosen file the dialog is never opened, so no closing would clean it up and it is
  // deleted here. The connections come first, so answers reach the dialog from the start.
  if (dialog->chooseFile()) {
    dialog->setWindowModality(Qt::WindowModal);
    dialog->open();
  } else {
    dialog->deleteLater();
  }
}

void MainWindow::openSettingsWindow(const Mapping& host, const Mapping& port, const Mapping& guiPort) {
  auto* window = new SettingWindow(host, port, guiPort, this);
  window->setWindowModality(Qt::ApplicationModal);
  connect(window, &SettingWindow::sendDataSignal, this, &MainWindow::sendDataSignal);
  // The operator pages are added only for a role that may ask for the operators, or while the role
  // is still unknown. The window is connected to the answers before the pages are added, so
  // replies to anything they request reach it.
  if (OperatorRights::gate(operatorRole_, requests::operators()).allowed) {
    connect(worker_, &WebWorker::dataReceived, window, &SettingWindow::responseReceived);
    window->addOperatorPages();
  }
  window->show();
}

void MainWindow::closeEvent(QCloseEvent* event) {
  // Blocks until both threads have ended, so nothing is delivered from them once the application
  // is told to exit.
  shutDown();
  event->accept();
  QMainWindow::closeEvent(event);
  if (standalone_) QCoreApplication::exit(0);
}

// Reached from closeEvent and again from the destructor; the null worker marks the work as done.
void MainWindow::shutDown() {
  if (!worker_) return;
  // Emitted in the window's thread, where the QThread object lives, so quit() is called directly.
  // The wait below would never end if that call were queued to this blocked thread.
  emit worker_->finished();
  // The worker deletes itself when its thread finishes, so the pointer is dropped before the wait.
  worker_ = nullptr;
  // Hidden first, because the wait may last as long as the request in progress and the window
  // cannot repaint meanwhile.
  hide();
  thread_->wait();
  // Must precede quit(), which takes effect only when the follower's thread returns to its event
  // loop; a held poll would otherwise keep the wait below going.
  follower_->stop();
  followerThread_->quit();
  followerThread_->wait();
}

}  // namespace kestrin::console
