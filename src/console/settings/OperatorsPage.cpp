// The operators page of the settings window.
#include "console/settings/OperatorsPage.hpp"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QVBoxLayout>

#include "console/Requests.hpp"
#include "console/dialogs/OperatorQuestion.hpp"
#include "console/settings/OperatorTableModel.hpp"
#include "console/views/ViewTable.hpp"

namespace kestrin::console {

// Lists the operator accounts and turns button clicks into requests to the service. refresh() asks
// for the accounts and responseReceived() puts them into the model. An action takes the account
// from the selected row, asks through a dialog where it needs more, and ends in send(), which
// emits sendDataSignal. The page does not touch the model after an action: the table changes when
// an answer with the operators key arrives.
OperatorsPage::OperatorsPage(QWidget* parent) : SettingsPage(parent), model_(new OperatorTableModel(this)) {
  table_ = new ViewTable(this);
  table_->setObjectName(QStringLiteral("operatorsTable"));
  table_->setModel(model_);
  table_->horizontalHeader()->setStretchLastSection(true);
  table_->showColumns(*model_);

  addButton_ = makeButton(QStringLiteral("Додати"), &OperatorsPage::addOperator);
  roleButton_ = makeButton(QStringLiteral("Змінити роль"), &OperatorsPage::changeRole);
  disableButton_ = makeButton(QStringLiteral("Вимкнути"), &OperatorsPage::disableOperator);
  enableButton_ = makeButton(QStringLiteral("Увімкнути"), &OperatorsPage::enableOperator);
  passwordButton_ = makeButton(QStringLiteral("Новий пароль"), &OperatorsPage::changePassword);
  deleteButton_ = makeButton(QStringLiteral("Видалити"), &OperatorsPage::deleteOperator);

  auto* buttons = new QHBoxLayout;
  for (QPushButton* button :
       {addButton_, roleButton_, disableButton_, enableButton_, passwordButton_, deleteButton_}) {
    buttons->addWidget(button);
  }
  buttons->addStretch();
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(table_);
  layout->addLayout(buttons);

  // setModel() gives the table a new selection model, so this connection has to come after it.
  connect(table_->selectionModel(), &QItemSelectionModel::selectionChanged, this, &OperatorsPage::updateButtons);
  // An answer can change an account's state while its row stays selected; the selection signal
  // alone would then leave the disable and enable buttons stale.
  connect(model_, &QAbstractItemModel::dataChanged, this, &OperatorsPage::updateButtons);
  connect(model_, &QAbstractItemModel::rowsRemoved, this, &OperatorsPage::updateButtons);
  // Sets the buttons for the start, when nothing is selected and only adding is possible.
  updateButtons();
}

// The action takes no arguments, so the checked flag of clicked is dropped and a private method
// can be connected directly.
QPushButton* OperatorsPage::makeButton(const QString& text, void (OperatorsPage::*action)()) {
  auto* button = new QPushButton(text, this);
  connect(button, &QPushButton::clicked, this, action);
  return button;
}

void OperatorsPage::refresh() { emit sendDataSignal(requests::operators()); }

void OperatorsPage::responseReceived(const Mapping& response) {
  // Other answers pass through here too; without the key the rows stay as they are.
  if (response.contains(keys::operators)) model_->setRows(response[keys::operators]);
}

std::optional<int> OperatorsPage::selectedRow() const {
  // selectedRows() counts a row only when all its columns are selected. Of several rows the first
  // one is used.
  const QModelIndexList rows = table_->selectionModel()->selectedRows();
  if (rows.isEmpty()) return std::nullopt;
  return rows.first().row();
}

void OperatorsPage::updateButtons() {
  const std::optional<int> row = selectedRow();
  for (QPushButton* button : {roleButton_, passwordButton_, deleteButton_}) button->setEnabled(row.has_value());
  // The check of the row comes first, so the optional is read only when it holds a row.
  disableButton_->setEnabled(row && !model_->isDisabled(*row));
  enableButton_->setEnabled(row && model_->isDisabled(*row));
}

void OperatorsPage::addOperator() {
  auto* dialog = new OperatorDialog(OperatorDialog::Purpose::NewAccount, {}, {}, this);
  if (dialog->exec() != QDialog::Accepted) return;
  // A new account has no row yet, so its name comes from the dialog and not from the model.
  send(dialog->name(), "create", dialog->getData());
}

void OperatorsPage::changeRole() {
  if (const std::optional<int> row = selectedRow()) runDialog(OperatorDialog::Purpose::Role, *row, "role");
}

void OperatorsPage::changePassword() {
  if (const std::optional<int> row = selectedRow()) runDialog(OperatorDialog::Purpose::Password, *row, "password");
}

void OperatorsPage::runDialog(OperatorDialog::Purpose purpose, int row, const std::string& action) {
  auto* dialog = new OperatorDialog(purpose, model_->name(row), model_->roleName(row), this);
  if (dialog->exec() != QDialog::Accepted) return;
  send(model_->name(row), action, dialog->getData());
}

void OperatorsPage::disableOperator() {
  const std::optional<int> row = selectedRow();
  if (!row) return;
  // The name is taken before the question, so the request goes to the account the question named.
  const QString name = model_->name(*row);
  if (askOperator(this, QStringLiteral("Вимкнути оператора"),
                  QStringLiteral("Вимкнути оператора '%1'?\nВін не зможе увійти, доки його не увімкнуть.").arg(name),
                  QStringLiteral("Так"), QStringLiteral("Скасувати"))) {
    send(name, "disable");
  }
}

void OperatorsPage::enableOperator() {
  // Enabling needs no further input, so it is sent without a question.
  if (const std::optional<int> row = selectedRow()) send(model_->name(*row), "enable");
}

void OperatorsPage::deleteOperator() {
  const std::optional<int> row = selectedRow();
  if (!row) return;
  const QString name = model_->name(*row);
  if (askOperator(this, QStringLiteral("Видалити оператора"),
                  QStringLiteral("Ви впевнені що бажаєте видалити \nоператора '%1'?").arg(name),
                  QStringLiteral("Так"), QStringLiteral("Скасувати"))) {
    send(name, "delete");
  }
}

void OperatorsPage::send(const QString& name, const std::string& action, const Mapping& data) {
  Mapping request = data;
  // The action's keys are merged last: where the dialog's data has the same key, the action's
  // value wins.
  request.update(requests::operatorAction(name, action));
  emit sendDataSignal(request);
}

}  // namespace kestrin::console
