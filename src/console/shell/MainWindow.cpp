// The console's main window.
#include "console/shell/MainWindow.hpp"

#include <QApplication>
#include <QCloseEvent>
#include <QDateTime>
#include <QFrame>
#include <QIcon>
#include <QSplitter>
#include <QStackedWidget>
#include <QTextBrowser>
#include <QTextDocument>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

#include "common/Locations.hpp"
#include "common/ServerConfig.hpp"
#include "console/devices/DeviceImportDlg.hpp"
#include "console/devices/DevicesWindow.hpp"
#include "console/dialogs/LogInDialog.hpp"
#include "console/dialogs/MsgBoxBase.hpp"
#include "console/events/EventLogWindow.hpp"
#include "console/settings/SettingWindow.hpp"
#include "console/shell/WebWorker.hpp"
#include "console/users/UsersWindow.hpp"

namespace kestrin::console {

namespace {

constexpr int kPollIntervalMs = 5000;

Mapping requestFor(const QString& path) { return {{"path", utf8(path)}}; }

QString eventLogPath(const QString& imei) {
  const std::string text = utf8(imei);
  return is_valid_imei(text) ? QString::fromStdString(event_log_path(text).string()) : QString();
}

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

  auto* splitter = new QSplitter(Qt::Vertical, this);
  splitter->addWidget(stack_);
  splitter->addWidget(makeStatusFrame());
  splitter->setStretchFactor(0, 9);
  splitter->setStretchFactor(1, 1);
  splitter->setSizes({9 * height() / 10, height() / 10});
  setCentralWidget(splitter);

  startWorker();
  connectViews();
  show();

  updateTimer_ = new QTimer(this);
  updateTimer_->setInterval(kPollIntervalMs);
  connect(updateTimer_, &QTimer::timeout, this, &MainWindow::updateData);

  if (standalone_) login();
  connect(qApp, &QCoreApplication::aboutToQuit, this, &QWidget::close);
}

MainWindow::~MainWindow() { shutDown(); }

QWidget* MainWindow::makeStatusFrame() {
  statusLine_ = new QTextBrowser;
  statusLine_->setStyleSheet(QStringLiteral(
      "QTextBrowser { font-size: 15px; background-color: #8DBD79; border-radius: 5px; padding-left: 10px; }"));
  statusLine_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  statusLine_->setAccessibleName(QStringLiteral("Рядок стану"));

  auto* frame = new QFrame;
  frame->setObjectName(QStringLiteral("statusFrame"));
  frame->setStyleSheet(QStringLiteral("QFrame#statusFrame { background-color: #c4ffa9; }"));
  frame->setMinimumHeight(50);
  auto* layout = new QVBoxLayout(frame);
  layout->setContentsMargins(5, 5, 5, 5);
  layout->addWidget(statusLine_);
  return frame;
}

void MainWindow::connectViews() {
  connect(devicesWindow_, &DevicesWindow::sendDataSignal, this, &MainWindow::sendDataSignal);
  connect(usersWindow_, &UsersWindow::sendDataSignal, this, &MainWindow::sendDataSignal);
  connect(eventLogWindow_, &EventLogWindow::sendDataSignal, this, &MainWindow::sendDataSignal);
  connect(devicesWindow_->openUsersWindowAction, &QAction::triggered, this, &MainWindow::openUsersWindow);
  connect(devicesWindow_->importDevicesAction, &QAction::triggered, this, &MainWindow::importDevices);
  connect(devicesWindow_->settingsAction, &QAction::triggered, this,
          [this] { emit sendDataSignal(requestFor(QStringLiteral("config"))); });
  connect(usersWindow_, &UsersWindow::statusMessage, this, &MainWindow::appendMessage);
  connect(usersWindow_->beckButtonClickAction, &QAction::triggered, this, &MainWindow::closeUsersWindow);
  connect(usersWindow_->openEventsLogWindowAction, &QAction::triggered, this, &MainWindow::openEventsLogWindow);
  connect(eventLogWindow_->beckButtonClickAction, &QAction::triggered, this, &MainWindow::closeEventsLogWindow);
}

void MainWindow::startWorker() {
  thread_ = new QThread(this);
  worker_ = new WebWorker;
  worker_->moveToThread(thread_);
  connect(worker_, &WebWorker::start, worker_, &WebWorker::login);
  connect(worker_, &WebWorker::finished, thread_, &QThread::quit);
  connect(thread_, &QThread::finished, worker_, &QObject::deleteLater);
  connect(this, &MainWindow::sendDataSignal, worker_, &WebWorker::sendToServer);
  connect(worker_, &WebWorker::dataReceived, this, &MainWindow::processData);
  connect(worker_, &WebWorker::connectionSignal, statusLine_, &QTextBrowser::append);
  connect(worker_, &WebWorker::loggedInSignal, this, &MainWindow::loggedIn);
  connect(worker_, &WebWorker::loginFailedSignal, this, &MainWindow::loginFailed);
  thread_->start();
}

void MainWindow::login() {
  if (!worker_) return;
  auto* dialog = new LogInDialog(this);
  if (dialog->exec() != QDialog::Accepted) {
    close();
    return;
  }
  const Mapping data = dialog->getData();
  emit worker_->start(QStringLiteral("localhost"), admin_port(), text(data["username"]), text(data["password"]));
}

void MainWindow::loginFailed(const QString& title, const QString& message) {
  updateTimer_->stop();
  if (reloginInProgress_ || !worker_) return;
  reloginInProgress_ = true;
  auto* box = new MsgBoxBase(QMessageBox::Warning, QStringLiteral(":/img/barrier_gate256.ico"), title, message,
                             QStringLiteral("OK"));
  box->setObjectName(QStringLiteral("login_error"));
  box->exec();
  box->deleteLater();
  login();
  reloginInProgress_ = false;
}

void MainWindow::loggedIn() { updateTimer_->start(); }

void MainWindow::updateData() {
  switch (stack_->currentIndex()) {
    case DevicesView: emit sendDataSignal(requestFor(QStringLiteral("devices"))); break;
    case UsersView: emit sendDataSignal(requestFor(QStringLiteral("devices/") + usersWindow_->imei())); break;
    case EventsView:
      emit sendDataSignal(requestFor(QStringLiteral("devices/%1/events").arg(eventLogWindow_->IMEI())));
      break;
    default: break;
  }
}

void MainWindow::processData(const Mapping& response) {
  if (!response.is_object() || response.empty()) return;
  if (response.contains("status_msg")) {
    appendMessage(text(response["status_msg"]));
  } else if (response.contains("info_msg")) {
    appendMessage(text(response["info_msg"]));
    showInfoBox(text(response["info_msg"]));
  }
  if (response.contains("message")) appendMessage(text(response["message"]));
  if (response.contains("deviceList")) devicesWindow_->updateModel(response["deviceList"]);
  if (response.contains("config") && response["config"].is_object()) {
    const Mapping& config = response["config"];
    openSettingsWindow(config.value("host", Mapping()), config.value("port", Mapping()),
                       config.value("gui_port", Mapping()));
  }
  const std::string usersKey = "users_" + utf8(usersWindow_->imei());
  const std::string eventsKey = "events_" + utf8(eventLogWindow_->IMEI());
  if (stack_->currentIndex() == UsersView && response.contains(usersKey)) {
    usersWindow_->updateModel(response[usersKey]);
  } else if (stack_->currentIndex() == EventsView && response.contains(eventsKey)) {
    eventLogWindow_->updateModel(response[eventsKey]);
  }
}

void MainWindow::appendMessage(const QString& text) {
  const QString line = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss ")) + text;
  statusLine_->append(Qt::convertFromPlainText(line, Qt::WhiteSpaceNormal));
}

void MainWindow::showInfoBox(const QString& message) {
  auto* box = new MsgBoxBase(QMessageBox::Information, QStringLiteral(":/img/barrier_gate256.ico"),
                             QStringLiteral("Info"), message, QStringLiteral("OK"), std::nullopt, this);
  box->setWindowModality(Qt::WindowModal);
  box->open();
}

void MainWindow::openUsersWindow() {
  const auto device = devicesWindow_->selectedDevice();
  if (!device) return;
  usersWindow_->setup(device->rowId, device->imei, device->name);
  stack_->setCurrentIndex(UsersView);
  emit sendDataSignal(requestFor(QStringLiteral("devices/") + device->imei));
}

void MainWindow::closeUsersWindow() {
  stack_->setCurrentIndex(DevicesView);
  usersWindow_->reset();
  eventLogWindow_->reset();
  emit sendDataSignal(requestFor(QStringLiteral("devices")));
}

void MainWindow::openEventsLogWindow() {
  stack_->setCurrentIndex(EventsView);
  const QString imei = usersWindow_->imei();
  eventLogWindow_->setup(imei, usersWindow_->name(), eventLogPath(imei));
  emit sendDataSignal(requestFor(QStringLiteral("devices/%1/events").arg(eventLogWindow_->IMEI())));
}

void MainWindow::closeEventsLogWindow() { stack_->setCurrentIndex(UsersView); }

void MainWindow::importDevices() {
  auto* dialog = new DeviceImportDlg(this);
  connect(dialog, &DeviceImportDlg::sendDataSignal, this, &MainWindow::sendDataSignal);
  connect(worker_, &WebWorker::dataReceived, dialog, &DeviceImportDlg::responseReceived);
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
  connect(window, &SettingWindow::sendDataSignal, worker_, &WebWorker::sendToServer);
  window->show();
}

void MainWindow::closeEvent(QCloseEvent* event) {
  shutDown();
  event->accept();
  QMainWindow::closeEvent(event);
  if (standalone_) QCoreApplication::exit(0);
}

void MainWindow::shutDown() {
  if (!worker_) return;
  emit worker_->finished();
  worker_ = nullptr;
  hide();
  thread_->wait();
}

}  // namespace kestrin::console
