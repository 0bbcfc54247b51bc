// The alerts window.
#include "console/alerts/AlertsWindow.hpp"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QToolButton>
#include <QVBoxLayout>

#include "console/Requests.hpp"
#include "console/alerts/AlertTableModel.hpp"
#include "console/views/ViewTable.hpp"
#include "console/views/ViewWidgets.hpp"

namespace kestrin::console {

AlertsWindow::AlertsWindow(QWidget* parent)
    : QWidget(parent, Qt::Window),
      acknowledgeAction(makeAction(this, "check-circle", "Підтвердити", "Підтвердити вибране сповіщення")),
      model_(new AlertTableModel(this)) {
  setObjectName(QStringLiteral("alertsWindow"));
  setWindowTitle(QStringLiteral("Сповіщення"));
  setWindowIcon(QIcon(QStringLiteral(":/img/barrier_gate256.ico")));
  resize(1200, 450);  // wide enough for the description beside the columns sized to their contents

  showAll_ = new QCheckBox(QStringLiteral("Показати всі"), this);
  showAll_->setToolTip(QStringLiteral("Показати й минулі сповіщення"));
  auto* acknowledgeButton = new QToolButton(this);
  acknowledgeButton->setObjectName(QStringLiteral("acknowledgeButton"));
  acknowledgeButton->setDefaultAction(acknowledgeAction);
  acknowledgeButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  more_ = new QPushButton(QStringLiteral("Показати ще"), this);
  more_->setToolTip(QStringLiteral("Показати ще %1 давніших сповіщень").arg(kHistoryPage));
  more_->setVisible(false);
  table_ = new ViewTable(this);
  table_->setModel(model_);
  table_->setRowActions({acknowledgeAction});
  table_->showColumns(*model_);
  // Every column as wide as what it holds, times and IMEIs whole; the description takes the rest of the width.
  table_->horizontalHeader()->setStretchLastSection(false);
  table_->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
  table_->horizontalHeader()->setSectionResizeMode(AlertTableModel::Text, QHeaderView::Stretch);

  auto* buttons = new QHBoxLayout;
  buttons->addWidget(showAll_);
  buttons->addWidget(more_);
  buttons->addStretch();
  buttons->addWidget(acknowledgeButton);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(buttons);
  layout->addWidget(table_);

  connect(showAll_, &QCheckBox::toggled, this, [this] {
    historyRows_ = kHistoryPage;
    askForRows();
  });
  connect(more_, &QPushButton::clicked, this, [this] {
    historyRows_ += kHistoryPage;
    askForRows();
  });
  connect(acknowledgeAction, &QAction::triggered, this, &AlertsWindow::acknowledge);
}

// "Показати ще" is offered while the last answer filled the pages shown: older alerts may follow.
void AlertsWindow::showAlerts(const Mapping& rows) {
  model_->setRows(showsAll() ? rows : AlertTableModel::openRows(rows));
  more_->setVisible(showsAll() && rows.is_array() && static_cast<int>(rows.size()) >= historyRows_);
}

void AlertsWindow::open() {
  show();
  raise();
  activateWindow();
  askForRows();
}

void AlertsWindow::askForRows() { emit sendDataSignal(requests::alerts(historyRows())); }

std::optional<qint64> AlertsWindow::selectedOpenAlert() const {
  const QModelIndexList selected = table_->selectionModel()->selectedRows();
  if (selected.isEmpty()) return std::nullopt;
  const int row = selected.first().row();
  if (!AlertTableModel::isOpen(model_->rows()[row])) return std::nullopt;
  return model_->id(row);
}

// The answer holds the open alerts; with the history shown, the history is asked for after it.
void AlertsWindow::acknowledge() {
  const std::optional<qint64> id = selectedOpenAlert();
  if (!id) return;
  emit sendDataSignal(requests::acknowledgeAlert(*id));
  if (showsAll()) askForRows();
}

}  // namespace kestrin::console
