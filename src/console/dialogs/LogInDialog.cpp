// The login dialog.
#include "console/dialogs/LogInDialog.hpp"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace kestrin::console {

LogInDialog::LogInDialog(QWidget* parent)
    : DialogBase(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint) {
  setWindowTitle(QStringLiteral("Авторизація"));
  setupUI();
}

void LogInDialog::setupUI() {
  auto* form = new QFormLayout;
  passwordEdit_ = new QLineEdit(this);
  passwordEdit_->setEchoMode(QLineEdit::Password);
  passwordEdit_->setPlaceholderText(QStringLiteral("Password"));
  form->addRow(QStringLiteral("Введіть пароль:"), passwordEdit_);
  connect(passwordEdit_, &QLineEdit::textChanged, this, &LogInDialog::checkLineEdits);

  auto* buttons = new QDialogButtonBox(this);
  loginButton_ = buttons->addButton(QStringLiteral("Авторизуватись"), QDialogButtonBox::ActionRole);
  connect(loginButton_, &QPushButton::clicked, this, &LogInDialog::onAcceptBtnClick);
  connect(buttons->addButton(QStringLiteral("Скасувати"), QDialogButtonBox::RejectRole), &QPushButton::clicked, this,
          &LogInDialog::onRejectBtnClick);

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addSpacing(10);
  layout->addWidget(buttons);
  layout->setSizeConstraint(QLayout::SetFixedSize);
  checkLineEdits();
}

void LogInDialog::checkLineEdits() {
  loginButton_->setEnabled(!defaultUserName_.isEmpty() && !passwordEdit_->text().isEmpty());
}

void LogInDialog::onAcceptBtnClick() {
  username_ = defaultUserName_;
  password_ = passwordEdit_->text();
  DialogBase::onAcceptBtnClick();
}

Mapping LogInDialog::getData() const { return {{"username", utf8(username_)}, {"password", utf8(password_)}}; }

}  // namespace kestrin::console
