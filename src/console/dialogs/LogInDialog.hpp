// The login dialog: asks for the administrator password at start and after every connection failure.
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

  // `username` (always "admin") and `password` (as typed); both empty until the dialog is accepted.
  Mapping getData() const;

 protected:
  void setupUI() override;
  void onAcceptBtnClick() override;

 private:
  // The login button is enabled exactly when the user name and the password are both non-empty.
  void checkLineEdits();

  const QString defaultUserName_ = QStringLiteral("admin");
  QLineEdit* passwordEdit_ = nullptr;
  QPushButton* loginButton_ = nullptr;
  QString username_;
  QString password_;
};

}  // namespace kestrin::console
