// The alerts window the bell opens: the open alerts, or the history with "Показати всі" a page at a time ("Показати
// ще" adds the next page), and the acknowledgement of the selected open alert.
#pragma once
#include <optional>

#include <QAction>
#include <QCheckBox>
#include <QPushButton>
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
  // How many rows of the history the window shows and its polls ask for: 0 without the history, else the pages
  // opened so far.
  int historyRows() const { return showsAll() ? historyRows_ : 0; }
  static constexpr int kHistoryPage = 500;
  // The open alert of the selected row, if an open alert is selected.
  std::optional<qint64> selectedOpenAlert() const;

  AlertTableModel* model() const { return model_; }
  ViewTable* table() const { return table_; }
  QCheckBox* showAllBox() const { return showAll_; }
  QPushButton* moreButton() const { return more_; }

  // "Підтвердити": acknowledges the selected open alert as the logged-in account.
  QAction* acknowledgeAction;

 signals:
  void sendDataSignal(const kestrin::console::Mapping& request);

 private:
  void acknowledge();
  void askForRows();

  AlertTableModel* model_;
  ViewTable* table_ = nullptr;
  QCheckBox* showAll_ = nullptr;
  QPushButton* more_ = nullptr;
  int historyRows_ = kHistoryPage;
};

}  // namespace kestrin::console
