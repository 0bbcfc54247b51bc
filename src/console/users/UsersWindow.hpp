// The users view: the users of one device, the user editor's flows, device commands and the users file.
#pragma once
#include <optional>

#include <QAction>
#include <QWidget>

#include "common/Common.hpp"
#include "common/User.hpp"
#include "console/Mapping.hpp"
#include "console/views/ViewTable.hpp"

class QLabel;
class QLineEdit;
class QToolButton;

namespace kestrin::console {

class MyProxyModel;
class UserTableModel;

class UsersWindow : public QWidget {
  Q_OBJECT
 public:
  explicit UsersWindow(QWidget* parent = nullptr);

  // Shows one device (no request is sent: the main window asks for its users right after).
  void setup(qint64 deviceRowId, const QString& imei, const QString& name);
  // Forgets the device: no rows, no search.
  void reset();
  // The device's state as the device list last gave it: a command to an offline device is announced as waiting.
  void setDeviceOnline(std::optional<bool> online) { deviceOnline_ = online; }
  // Shows the rows of a users_{IMEI} response.
  void updateModel(const Mapping& rows);
  // Opens the user editor for a new user, proposing the slot the service proposed (the answer to the add action,
  // which asks the service first: it refuses while it has not read the device's users); with none free, the
  // editor proposes 1 and asks before replacing that user.
  void addUserDlg(std::optional<int> proposedId);

  qint64 deviceRowId() const { return deviceRowId_; }
  const QString& imei() const { return imei_; }
  const QString& name() const { return name_; }

  // A predefined device command, after its question where it has one.
  void sendCommand(Commands command);
  // A modem command typed by the operator.
  void sendATCommand();

  QAction* beckButtonClickAction;
  QAction* openEventsLogWindowAction;
  QAction* addNewUserAction;
  QAction* editUserAction;
  QAction* deleteUserAction;
  QAction* remaneDeviceAction;
  QAction* syncUsersAction;
  QAction* timeSyncAction;
  QAction* balanceAction;
  QAction* firmwareVersionAction;
  QAction* firmwareUpdateAction;
  QAction* downloadARMAction;
  QAction* exportUsersAction;
  QAction* importUsersAction;
  QAction* deleteAllUsersAction;
  QAction* sendATCommandAction;
  // Opens the device's command history (the main window opens it: the poll refreshes it).
  QAction* commandHistoryAction;
  QAction* helpAction;

 signals:
  void sendDataSignal(const kestrin::console::Mapping& request);
  // A line for the main window's status line (plain text), for what the view itself has to tell the operator.
  void statusMessage(const QString& text);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void createActions();
  // A predefined command's action, named as the command.
  QAction* commandAction(const char* icon, Commands command, const QString& tip);
  QWidget* buildTopBar();
  void buildTable();
  void showName();
  void showMoreMenu();

  void openSearch();
  void closeSearch();
  void userSearch(const QString& text);

  QList<int> freeUserIds() const;
  std::optional<int> selectedRow() const;
  std::optional<UserRecord> selectedRecord() const;
  void askForFreeSlot();
  void editUserDlg();
  void deleteUserDlg();
  void renameDevice();
  void exportUsersDialog();
  void importUsersDialog();
  void sendUserRequest(const char* action, const UserRecord& record);
  // Sends a send_command request; to a device known to be offline, the status line says the command waits.
  void sendCommandRequest(Mapping request);

  qint64 deviceRowId_ = -1;
  QString imei_;
  QString name_;
  std::optional<bool> deviceOnline_;

  UserTableModel* model_;
  MyProxyModel* proxy_;
  ViewTable* table_ = nullptr;
  QWidget* nameBlock_ = nullptr;
  QLabel* nameLabel_ = nullptr;
  QLabel* imeiLabel_ = nullptr;
  QLineEdit* searchEdit_ = nullptr;
  QToolButton* searchButton_ = nullptr;
  QToolButton* moreButton_ = nullptr;
};

}  // namespace kestrin::console
