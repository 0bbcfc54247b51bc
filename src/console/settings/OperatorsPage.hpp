// The "Оператори" page of the settings window (administrators): the accounts, and adding one, changing its role,
// disabling and enabling it, giving it a new password and deleting it.
#pragma once
#include <optional>

#include <QPushButton>
#include <QString>

#include "console/settings/OperatorDialog.hpp"
#include "console/settings/SettingsPage.hpp"

namespace kestrin::console {

class OperatorTableModel;
class ViewTable;

class OperatorsPage : public SettingsPage {
  Q_OBJECT
 public:
  explicit OperatorsPage(QWidget* parent = nullptr);

  void refresh() override;
  void responseReceived(const kestrin::console::Mapping& response) override;

  ViewTable* table() const { return table_; }
  OperatorTableModel* model() const { return model_; }
  QPushButton* addButton() const { return addButton_; }
  QPushButton* roleButton() const { return roleButton_; }
  QPushButton* disableButton() const { return disableButton_; }
  QPushButton* enableButton() const { return enableButton_; }
  QPushButton* passwordButton() const { return passwordButton_; }
  QPushButton* deleteButton() const { return deleteButton_; }

 private:
  QPushButton* makeButton(const QString& text, void (OperatorsPage::*action)());
  // The row buttons follow the selection: each needs a selected account, disabling an enabled one and enabling a
  // disabled one.
  void updateButtons();
  std::optional<int> selectedRow() const;

  void addOperator();
  void changeRole();
  void disableOperator();
  void enableOperator();
  void changePassword();
  void deleteOperator();
  // Runs the account dialog; accepted, sends "operators/{name}/{action}" with what the dialog asked.
  void runDialog(OperatorDialog::Purpose purpose, int row, const std::string& action);
  void send(const QString& name, const std::string& action, const Mapping& data = Mapping::object());

  OperatorTableModel* model_;
  ViewTable* table_ = nullptr;
  QPushButton* addButton_ = nullptr;
  QPushButton* roleButton_ = nullptr;
  QPushButton* disableButton_ = nullptr;
  QPushButton* enableButton_ = nullptr;
  QPushButton* passwordButton_ = nullptr;
  QPushButton* deleteButton_ = nullptr;
};

}  // namespace kestrin::console
