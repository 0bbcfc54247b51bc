// The login dialog: asks for the operator name and password at start and after every connection failure; the
// name used last is offered again.
#pragma once
#include <QString>

#include "console/Mapping.hpp"
#include "console/dialogs/DialogBase.hpp"

class QLineEdit;
class QPushButton;

namespace kestrin::console {

class LogInDialog : public DialogBase {
  Q_OBJECT
 public:
  explicit LogInDialog(QWidget* parent = nullptr);

  // `username` (as typed, "admin" when left empty) and `password` (as typed); both empty until the dialog is
  // accepted.
  Mapping getData() const;

  QLineEdit* operatorEdit() const { return operatorEdit_; }
  QLineEdit* passwordEdit() const { return passwordEdit_; }

 protected:
  void setupUI() override;
  void onAcceptBtnClick() override;

 private:
  // The login button is enabled exactly when the password is non-empty.
  void checkLineEdits();

  QLineEdit* operatorEdit_ = nullptr;
  QLineEdit* passwordEdit_ = nullptr;
  QPushButton* loginButton_ = nullptr;
  QString username_;
  QString password_;
};

}  // namespace kestrin::console
