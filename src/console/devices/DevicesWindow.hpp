// The devices view: the list of registered devices, its search, the bell of the open alerts, and the console's main
// menu.
#pragma once
#include <optional>

#include <QAction>
#include <QLineEdit>
#include <QTableView>
#include <QToolButton>
#include <QWidget>

#include "console/Mapping.hpp"
#include "console/views/ViewTable.hpp"

namespace kestrin::console {

class DeviceTableModel;
class HelpWindow;
class MyProxyModel;

// The device a row of the devices table stands for (columns 0, 1 and 2 of its source row).
struct SelectedDevice {
  qint64 rowId = -1;
  QString imei;
  QString name;
};

class DevicesWindow : public QWidget {
  Q_OBJECT
 public:
  explicit DevicesWindow(QWidget* parent = nullptr);

  // Shows the rows of a `deviceList` response; row id and update time stay hidden.
  void updateModel(const Mapping& rows);
  // Applies an answer of what changed to the rows (see DeviceTableModel::applyChanges).
  void applyChanges(const Mapping& changes);
  // Colours balance and voltage by the thresholds of alert settings; settings without them leave no colouring.
  void setThresholds(const Mapping& alertSettings);
  // The device of the selected row, if a row is selected.
  std::optional<SelectedDevice> selectedDevice() const;
  // Whether the device was online in the last list received; nothing for a device not listed.
  std::optional<bool> isOnline(const QString& imei) const;
  // The open alerts among the rows of an alerts answer: their number on the bell, a mark on their devices' rows.
  void showAlerts(const Mapping& rows);

  QTableView* table() const { return table_; }
  MyProxyModel* proxyModel() const { return proxy_; }
  QLineEdit* searchField() const { return search_; }
  QToolButton* menuButton() const { return menuButton_; }
  // The bell: the number of open alerts; a click opens the alerts window.
  QToolButton* alertsButton() const { return alertsButton_; }
  // The console's help window, while it is open.
  HelpWindow* helpWindow() const;

  QAction* openUsersWindowAction;
  QAction* remaneDeviceAction;
  QAction* deleteDeviceAction;
  QAction* addDeviceAction;
  QAction* importDevicesAction;  // the main window runs the import: it holds the channel's answers
  QAction* settingsAction;
  QAction* changePasswordAction;  // every role changes its own password; the main window sends it
  QAction* findPeopleAction;  // the main window opens the people window: it holds the channel's answers
  QAction* helpAction;
  QAction* aboutAction;
  // Quits the application; the main window closes on the application's aboutToQuit.
  QAction* exitAction;

 signals:
  void sendDataSignal(const kestrin::console::Mapping& request);

 private:
  void setupUI();
  QWidget* buildTopBar();
  void buildTable();
  void connectActions();

  void deviceSearch(const QString& text);
  void createContextMenu();
  void addDeviceDlg();
  void renameDevice();
  void deleteDeviceDlg();
  void createHelpWindow();
  void aboutDlg();

  DeviceTableModel* model_;
  MyProxyModel* proxy_;
  ViewTable* table_ = nullptr;
  QLineEdit* search_ = nullptr;
  QToolButton* menuButton_ = nullptr;
  QToolButton* alertsButton_ = nullptr;
};

}  // namespace kestrin::console
