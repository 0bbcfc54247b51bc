// The console's main window: the three views above the status line, the alerts window, the channel worker and the
// change follower, login, polling, the dispatch of responses and the navigation between the views.
#pragma once
#include <memory>
#include <optional>

#include <QMainWindow>
#include <QPointer>
#include <QString>
#include <QStringList>

#include "console/Mapping.hpp"
#include "console/shell/OperatorRole.hpp"

class QStackedWidget;
class QTextBrowser;
class QThread;
class QTimer;

namespace kestrin::console {

class ChangeFollower;
class CommandHistoryWindow;
class AlertNotifier;
class InfoMessagesBox;
class AlertsWindow;
class DevicesWindow;
class EventLogWindow;
class OperatorRights;
class PeopleWindow;
class UsersWindow;
class WebWorker;

class MainWindow : public QMainWindow {
  Q_OBJECT
 public:
  // Stack indexes of the views.
  enum View { DevicesView = 0, UsersView = 1, EventsView = 2 };

  // `standalone`: the program's own window, which shows the login dialog as soon as it is built and ends the
  // event loop when it closes. Tests build it with false and call login() themselves.
  explicit MainWindow(bool standalone = true, QWidget* parent = nullptr);
  ~MainWindow() override;

  // Shows the login dialog; accepted, the worker logs in; rejected, the window closes.
  void login();
  // Stops polling and, unless a failure box or its login dialog is already open, shows the box, then login().
  void loginFailed(const QString& title, const QString& message);
  void loggedIn();
  // The account of a whoami answer: named in the title and the status line; its role enables the actions.
  void showOperator(const kestrin::console::Mapping& account);
  // One poll of the view on screen; the devices view asks for the alerts too, unless the console follows the
  // service's changes (then it asks only for the alerts' history while the alerts window shows it).
  void updateData();
  // A tick of the poll timer: one poll, unless the last poll is still unanswered (a slow service gets no queue
  // of polls).
  void pollTick();
  // Hands each part of a response to the status line, a box, the views or the settings window.
  void processData(const kestrin::console::Mapping& response);
  // An answer of the change follower: its messages, the device rows, the open alerts and the thresholds, whichever
  // view is on screen.
  void applyChanges(const kestrin::console::Mapping& answer);
  // The service does not follow changes: the views keep their polls.
  void pollWithoutChanges(const kestrin::console::Mapping& answer);
  void openUsersWindow();
  void closeUsersWindow();
  void openEventsLogWindow();
  void closeEventsLogWindow();
  // The command history of the users view's device, refreshed by each poll while it is open.
  void openCommandHistory();
  // The people window, fed the channel's answers while it is open.
  void openPeopleWindow();
  // The device import dialog, fed the channel's answers until it closes.
  void importDevices();
  void openSettingsWindow(const kestrin::console::Mapping& host, const kestrin::console::Mapping& port,
                          const kestrin::console::Mapping& guiPort);

  // What the tests and the views' helpers look at.
  QStackedWidget* stack() const { return stack_; }
  QTextBrowser* statusLine() const { return statusLine_; }
  QTimer* updateTimer() const { return updateTimer_; }
  DevicesWindow* devicesWindow() const { return devicesWindow_; }
  UsersWindow* usersWindow() const { return usersWindow_; }
  EventLogWindow* eventLogWindow() const { return eventLogWindow_; }
  AlertsWindow* alertsWindow() const { return alertsWindow_; }
  // Whether the devices and the open alerts come from the change follower rather than the polls.
  bool followsChanges() const { return followsChanges_; }
  // The role of the logged-in account, once the service has said it.
  std::optional<Role> operatorRole() const { return operatorRole_; }
  // The command history and people windows while they are open.
  CommandHistoryWindow* commandHistoryWindow() const;
  PeopleWindow* peopleWindow() const;

 signals:
  void sendDataSignal(const kestrin::console::Mapping& request);
  // A request failed on the connection: the views' rows are stale and answers may never come.
  void connectionLost();

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  QWidget* makeStatusFrame();
  void connectViews();
  void startWorker();
  void startFollower();
  // Appends "{time} {text}" to the status line as plain text.
  void appendMessage(const QString& text);
  // The messages that waited for this console, in order, then the handler's own status line or, without one, its
  // information line: each on the status line, the information ones in the one information box.
  void showMessages(const kestrin::console::Mapping& response);
  // Adds the messages to the information box on screen, or opens one with them.
  void showInfoMessages(const QStringList& messages);
  // The rows of an alerts answer to the bell, the alerts window and the notifier. `openOnly`: the rows hold the open
  // alerts alone, so the alerts window takes them only while it does not show the history.
  void showAlerts(const kestrin::console::Mapping& rows, bool openOnly = false);
  // The rows of the history the alerts window on screen shows (0: none, or the window is closed).
  int alertHistoryRows() const;
  // The alerts as the alerts window shows them: the open ones, or the history too while it is on screen.
  Mapping alertsRequest() const;
  // The devices view's poll: the device list and those alerts in one request.
  Mapping devicesPollRequest() const;
  // Greys every view's rows and, once per lost connection, says so in the status area.
  void showViewsStale();
  // Ends the worker thread (the request in progress completes first) and the follower's (its held poll ends at
  // once); safe to call more than once.
  void shutDown();

  const bool standalone_;
  QStackedWidget* stack_ = nullptr;
  DevicesWindow* devicesWindow_ = nullptr;
  UsersWindow* usersWindow_ = nullptr;
  EventLogWindow* eventLogWindow_ = nullptr;
  QPointer<CommandHistoryWindow> commandHistory_;
  QPointer<PeopleWindow> people_;
  AlertsWindow* alertsWindow_ = nullptr;
  AlertNotifier* alertNotifier_ = nullptr;
  QPointer<InfoMessagesBox> infoBox_;
  QTextBrowser* statusLine_ = nullptr;
  std::unique_ptr<OperatorRights> rights_;
  std::optional<Role> operatorRole_;
  QTimer* updateTimer_ = nullptr;
  QThread* thread_ = nullptr;
  WebWorker* worker_ = nullptr;
  QThread* followerThread_ = nullptr;
  ChangeFollower* follower_ = nullptr;
  bool followsChanges_ = false;
  bool reloginInProgress_ = false;
  bool connectionLost_ = false;
  // Requests handed to the worker and requests it has finished (answered or failed), counted since the start, and
  // the count of requests sent up to and including the last poll.
  long long requestsSent_ = 0;
  long long requestsDone_ = 0;
  long long lastPollSent_ = 0;
};

}  // namespace kestrin::console
