// The change-password dialog.
#include "console/dialogs/ChangePasswordDialog.hpp"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QIcon>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace kestrin::console {

namespace {

QLineEdit* maskedField(QWidget* parent) {
  auto* field = new QLineEdit(parent);
  field->setEchoMode(QLineEdit::Password);
  return field;
}

}  // namespace

ChangePasswordDialog::ChangePasswordDialog(QWidget* parent) : QDialog(parent) {
  setWindowIcon(QIcon(QStringLiteral(":/img/barrier_gate256.ico")));
  setupUI();
}

void ChangePasswordDialog::setupUI() {
  currentEdit_ = maskedField(this);
  newEdit_ = maskedField(this);
  confirmEdit_ = maskedField(this);
  auto* form = new QFormLayout;
  form->addRow(QStringLiteral("Старий пароль:"), currentEdit_);
  form->addRow(QStringLiteral("Новий пароль:"), newEdit_);
  form->addRow(QStringLiteral("Підтвердіть новий пароль:"), confirmEdit_);
  for (QLineEdit* field : {currentEdit_, newEdit_, confirmEdit_}) {
    connect(field, &QLineEdit::textChanged, this, &ChangePasswordDialog::check_state);
  }

  auto* buttons = new QDialogButtonBox(this);
  okButton_ = buttons->addButton(QStringLiteral("Змінити пароль"), QDialogButtonBox::AcceptRole);
  okButton_->setEnabled(false);
  connect(okButton_, &QPushButton::clicked, this, &ChangePasswordDialog::onAcceptBtnClick);
  connect(buttons->addButton(QStringLiteral("Скасувати"), QDialogButtonBox::RejectRole), &QPushButton::clicked, this,
          &QDialog::reject);

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addSpacing(20);
  layout->addWidget(buttons);
}

void ChangePasswordDialog::check_state() {
  const bool confirmed = !confirmEdit_->text().isEmpty() && confirmEdit_->text() == newEdit_->text();
  const QString style =
      QStringLiteral("QLineEdit { background-color: %1 }").arg(confirmed ? QStringLiteral("#c4df9b") : QStringLiteral("white"));
  newEdit_->setStyleSheet(style);
  confirmEdit_->setStyleSheet(style);
  okButton_->setEnabled(confirmed && !currentEdit_->text().isEmpty() && !newEdit_->text().isEmpty());
}

void ChangePasswordDialog::onAcceptBtnClick() {
  password_ = currentEdit_->text();
  newPassword_ = newEdit_->text();
  accept();
}

Mapping ChangePasswordDialog::getData() const {
  return {{"password", utf8(password_)}, {"new_password", utf8(newPassword_)}};
}

}  // namespace kestrin::console
