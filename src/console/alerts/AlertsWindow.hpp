// The alerts window the bell opens: the open alerts, or the history with "Показати всі", and the acknowledgement
// of the selected open alert.
#pragma once
#include <optional>

#include <QAction>
#include <QCheckBox>
#include <QWidget>

#include "console/Mapping.hpp"

namespace kestrin::console {

class AlertTableModel;
class ViewTable;

class AlertsWindow : public QWidget {
  Q_OBJECT
 public:
  explicit AlertsWindow(QWidget* parent = nullptr);

  // The rows of an alerts answer: all of them with the history shown, else only the open ones.
  void showAlerts(const Mapping& rows);
  // Shows the window on top and asks for its rows.
  void open();
  // Whether the history is shown, so the polls ask for it too.
  bool showsAll() const { return showAll_->isChecked(); }
  // The open alert of the selected row, if an open alert is selected.
  std::optional<qint64> selectedOpenAlert() const;

  AlertTableModel* model() const { return model_; }
  ViewTable* table() const { return table_; }
  QCheckBox* showAllBox() const { return showAll_; }

  // "Підтвердити": acknowledges the selected open alert as the logged-in account.
  QAction* acknowledgeAction;

 signals:
  void sendDataSignal(const kestrin::console::Mapping& request);

 private:
  void acknowledge();

  AlertTableModel* model_;
  ViewTable* table_ = nullptr;
  QCheckBox* showAll_ = nullptr;
};

}  // namespace kestrin::console
