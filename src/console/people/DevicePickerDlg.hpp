// The device picker: the registered devices with a search over their IMEIs and names, from which the operator
// chooses the devices a person is added to. The choice outlives the search: devices the filter hides stay chosen.
#pragma once
#include <functional>

#include <QDialog>
#include <QSet>
#include <QStringList>

#include "console/Mapping.hpp"

class QItemSelection;
class QLineEdit;
class QPushButton;

namespace kestrin::console {

class DeviceTableModel;
class MyProxyModel;
class ViewTable;

class DevicePickerDlg : public QDialog {
  Q_OBJECT
 public:
  // An empty list until a device list arrives (the caller asks for one when it opens the picker).
  explicit DevicePickerDlg(QWidget* parent = nullptr);

  // Takes the device list from any answer of the channel.
  void responseReceived(const kestrin::console::Mapping& response);
  // The IMEIs of the chosen devices, in the list's order.
  QStringList chosenImeis() const;

  QLineEdit* searchField() const { return search_; }
  ViewTable* table() const { return table_; }
  QPushButton* nextButton() const { return next_; }

 private:
  // Runs a change of the rows shown (the search, a new list), then selects the chosen devices among them again.
  void keepChoice(const std::function<void()>& change);
  // The operator's own selection and deselection of rows.
  void noteChoice(const QItemSelection& selected, const QItemSelection& deselected);

  QSet<QString> chosen_;
  bool reshowing_ = false;
  DeviceTableModel* model_;
  MyProxyModel* proxy_;
  QLineEdit* search_;
  ViewTable* table_;
  QPushButton* next_;
};

}  // namespace kestrin::console
