// The command history window.
#include "console/commands/CommandHistoryWindow.hpp"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QIcon>
#include <QLabel>
#include <QVBoxLayout>

#include "console/Requests.hpp"
#include "console/commands/CommandHistoryModel.hpp"
#include "console/dialogs/OperatorQuestion.hpp"
#include "console/views/ViewTable.hpp"
#include "console/views/ViewWidgets.hpp"

namespace kestrin::console {

// Shows the command history of one device and lets the operator cancel a command that still waits.
// setup() has to name the device first, because the history request, the key of its answer and the
// cancel request are all built from the stored IMEI. An answer replaces all the rows, after which
// the selection is put back by row id and the cancel action follows the state of the selected row.
// Sending a cancel changes no row here: the table shows only what an answer brings.
CommandHistoryWindow::CommandHistoryWindow(QWidget* parent)
    : QWidget(parent, Qt::Window),
      cancelAction(makeAction(this, QStringLiteral("trash"), QStringLiteral("Скасувати"),
                              QStringLiteral("Скасувати команду, яка очікує на пристрій"))),
      nameLabel_(makeNameLabel(this)),
      imeiLabel_(makeImeiLabel(this)),
      model_(new CommandHistoryModel(this)),
      table_(new ViewTable(this)) {
  setWindowIcon(QIcon(QStringLiteral(":/img/barrier_gate256.ico")));
  resize(1150, 400);
  table_->setObjectName(QStringLiteral("commandsTable"));
  table_->setModel(model_);
  table_->setWordWrap(false);
  table_->setRowActions({cancelAction});
  table_->showColumns(*model_);
  table_->horizontalHeader()->setSectionResizeMode(CommandHistoryModel::Result, QHeaderView::Stretch);
  layOutView(this, buildTopBar(), table_);

  connect(cancelAction, &QAction::triggered, this, &CommandHistoryWindow::cancelSelected);
  // The view gets a new selection model from setModel(), so this connection must come after that
  // call; made earlier, it would watch a model no longer in use.
  connect(table_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
          &CommandHistoryWindow::updateCancel);
  // A refresh can change the state of the selected command while the selection stays where it is,
  // so the selection signal alone would leave the action with an old state.
  connect(model_, &QAbstractItemModel::dataChanged, this, &CommandHistoryWindow::updateCancel);
  connect(model_, &QAbstractItemModel::rowsRemoved, this, &CommandHistoryWindow::updateCancel);
  updateCancel();
}

QWidget* CommandHistoryWindow::buildTopBar() {
  QFrame* bar = makeTopBar(this);
  auto* labels = new QVBoxLayout;
  labels->setContentsMargins(10, 2, 5, 2);
  labels->setSpacing(0);
  labels->addWidget(nameLabel_);
  labels->addWidget(imeiLabel_);
  auto* layout = new QHBoxLayout(bar);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addLayout(labels, 1);
  layout->addWidget(makeBarButton(bar, cancelAction, QStringLiteral("cancelButton")));
  return bar;
}

void CommandHistoryWindow::setup(const QString& imei, const QString& name) {
  imei_ = imei;
  const QString shown = name.isEmpty() ? imei : name;
  setWindowTitle(QStringLiteral("Історія команд: %1").arg(shown));
  nameLabel_->setText(QStringLiteral("Історія команд пристрою %1").arg(shown));
  imeiLabel_->setText(QStringLiteral("IMEI: %1").arg(imei));
  // Emptied at once, so that the commands of the previous device do not stand under the new title
  // until an answer comes.
  model_->setRows(Mapping::array());
}

Mapping CommandHistoryWindow::request() const { return requests::deviceCommands(imei_); }

void CommandHistoryWindow::responseReceived(const Mapping& response) {
  const std::string key = keys::commands(imei_);
  // The key carries the IMEI, so a late answer for a device shown before does not match and leaves
  // the rows alone.
  if (!response.is_object() || !response.contains(key) || !response[key].is_array()) return;
  // Read before the rows are replaced: afterwards the same row number may belong to another
  // command.
  const qint64 selected = model_->rowId(selectedRow());
  model_->setRows(response[key]);
  table_->showColumns(*model_);
  keepSelection(selected);
}

// Newer commands come first, so a refresh moves the rows down: the selection follows its command, and goes when
// the command is no longer listed, so that a cancel never falls on another command.
void CommandHistoryWindow::keepSelection(qint64 rowId) {
  if (rowId < 0) return;
  for (int row = 0; row < model_->rowCount(); ++row) {
    if (model_->rowId(row) == rowId) {
      // With command 57 selected in row 0 and one newer command arriving, 57 is found in row 1 and
      // that row is selected. A command still in its row is not selected anew.
      if (row != selectedRow()) table_->selectRow(row);
      return;
    }
  }
  table_->clearSelection();
}

int CommandHistoryWindow::selectedRow() const {
  const QModelIndexList selected = table_->selectionModel()->selectedRows();
  return selected.isEmpty() ? -1 : selected.constFirst().row();
}

void CommandHistoryWindow::updateCancel() {
  cancelAction->setEnabled(changesAllowed_ && model_->isWaiting(selectedRow()));
}

void CommandHistoryWindow::setChangesAllowed(bool allowed, const QString& toolTip) {
  changesAllowed_ = allowed;
  // The tip is replaced in both cases, so the caller also passes the one to show when changes are
  // allowed.
  cancelAction->setToolTip(toolTip);
  updateCancel();
}

void CommandHistoryWindow::cancelSelected() {
  const int row = selectedRow();
  if (!model_->isWaiting(row)) return;
  const QString command = model_->index(row, CommandHistoryModel::Command).data().toString();
  if (askOperator(this, QStringLiteral("Скасувати команду"),
                  QStringLiteral("Скасувати команду '%1' пристрою %2?\nПристрій її не отримає.").arg(command, imei_),
                  QStringLiteral("Так"), QStringLiteral("Ні"))) {
    emit sendDataSignal(requests::cancelCommand(imei_, model_->rowId(row)));
  }
}

}  // namespace kestrin::console
