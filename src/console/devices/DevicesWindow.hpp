// The devices view: the list of registered devices, its search, and the console's main menu.
#pragma once
#include <optional>

#include <QAction>
#include <QLineEdit>
#include <QPointer>
#include <QTableView>
#include <QToolButton>
#include <QWidget>

#include "console/Mapping.hpp"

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
  ~DevicesWindow() override;

  // Shows the rows of a `deviceList` response; row id and update time stay hidden.
  void updateModel(const Mapping& rows);
  // The device of the selected row, if a row is selected.
  std::optional<SelectedDevice> selectedDevice() const;

  QTableView* table() const { return table_; }
  MyProxyModel* proxyModel() const { return proxy_; }
  QLineEdit* searchField() const { return search_; }
  QToolButton* menuButton() const { return menuButton_; }
  // The help window opened last, while it is open.
  HelpWindow* helpWindow() const;

  QAction* openUsersWindowAction;
  QAction* remaneDeviceAction;
  QAction* deleteDeviceAction;
  QAction* addDeviceAction;
  QAction* importDevicesAction;  // the main window runs the import: it holds the channel's answers
  QAction* settingsAction;
  QAction* helpAction;
  QAction* aboutAction;
  // Quits the application; the main window closes on the application's aboutToQuit.
  QAction* exitAction;

 signals:
  void sendDataSignal(const kestrin::console::Mapping& request);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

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
  QTableView* table_ = nullptr;
  QLineEdit* search_ = nullptr;
  QToolButton* menuButton_ = nullptr;
  QPointer<HelpWindow> helpWindow_;
};

}  // namespace kestrin::console
