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
  resize(900, 400);

  showAll_ = new QCheckBox(QStringLiteral("Показати всі"), this);
  showAll_->setToolTip(QStringLiteral("Показати й минулі сповіщення"));
  auto* acknowledgeButton = new QToolButton(this);
  acknowledgeButton->setObjectName(QStringLiteral("acknowledgeButton"));
  acknowledgeButton->setDefaultAction(acknowledgeAction);
  acknowledgeButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  table_ = new ViewTable(this);
  table_->setModel(model_);
  table_->horizontalHeader()->setStretchLastSection(true);
  table_->setRowActions({acknowledgeAction});
  table_->showColumns(*model_);

  auto* buttons = new QHBoxLayout;
  buttons->addWidget(showAll_);
  buttons->addStretch();
  buttons->addWidget(acknowledgeButton);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(buttons);
  layout->addWidget(table_);

  connect(showAll_, &QCheckBox::toggled, this, [this](bool all) { emit sendDataSignal(requests::alerts(all)); });
  connect(acknowledgeAction, &QAction::triggered, this, &AlertsWindow::acknowledge);
}

void AlertsWindow::showAlerts(const Mapping& rows) {
  model_->setRows(showsAll() ? rows : AlertTableModel::openRows(rows));
}

void AlertsWindow::open() {
  show();
  raise();
  activateWindow();
  emit sendDataSignal(requests::alerts(showsAll()));
}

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
  if (showsAll()) emit sendDataSignal(requests::alerts(true));
}

}  // namespace kestrin::console
