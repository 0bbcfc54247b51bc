// The people window: finds the devices whose users hold a phone or RFID number (the whole number or its
// beginning), and acts on that person across the fleet: removes them from chosen devices or from all, replaces
// their number, and adds them to more devices.
#pragma once
#include <QAction>
#include <QPointer>
#include <QWidget>

#include "console/Mapping.hpp"

class QLineEdit;

namespace kestrin::console {

class DevicePickerDlg;
class PeopleTableModel;
class ViewTable;

class PeopleWindow : public QWidget {
  Q_OBJECT
 public:
  // The shortest beginning of a number searched as a beginning; a shorter text is searched as a whole number.
  static constexpr int kMinPrefix = 4;
  // The length of a whole phone or RFID number.
  static constexpr int kPhoneLength = 10;

  explicit PeopleWindow(QWidget* parent = nullptr);

  // Searches the field's text: a whole number, or with kMinPrefix characters or more, every number beginning so.
  void search();
  // Takes from any answer of the channel what is this window's: the holders of the searched number and the
  // device-by-device answers of its actions (told on the status line, then the search runs again).
  void responseReceived(const kestrin::console::Mapping& response);

  QLineEdit* searchField() const { return search_; }
  PeopleTableModel* model() const { return model_; }
  ViewTable* table() const { return table_; }
  // The picker while the operator chooses devices to add the person to.
  DevicePickerDlg* picker() const;
  // Whether the account may change users: the actions below stay disabled, saying why, when it may not.
  void setChangesAllowed(bool allowed, const QString& toolTip);

  // Each asks the operator first; they act on the searched whole number.
  QAction* removeSelectedAction;
  QAction* removeEverywhereAction;
  QAction* replaceAction;
  QAction* addToDevicesAction;

 signals:
  void sendDataSignal(const kestrin::console::Mapping& request);
  // A line for the main window's status line: the devices an action changed, and why any was left as it was.
  void statusMessage(const QString& text);

 private:
  QWidget* buildTopBar();
  void buildTable();
  void updateActions();
  bool changesAllowed_ = true;
  QStringList selectedImeis() const;
  void removeFrom(const QStringList& imeis);
  void replaceNumber();
  void addToDevices();

  QString phone_;  // the number of the last search
  bool prefix_ = false;
  QLineEdit* search_ = nullptr;
  PeopleTableModel* model_;
  ViewTable* table_ = nullptr;
  QPointer<DevicePickerDlg> picker_;
};

}  // namespace kestrin::console
