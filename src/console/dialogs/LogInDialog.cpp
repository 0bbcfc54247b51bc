// The login dialog.
#include "console/dialogs/LogInDialog.hpp"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QVBoxLayout>

#include "common/utils/passwd.hpp"
#include "console/ConsoleSettings.hpp"

namespace kestrin::console {
namespace {

// Collects the operator name and password, and remembers the name between runs in QSettings under
// this key. The constructor builds the form with the stored name filled in; the accept step stores
// the name again, fixes both values in username_ and password_, and only then closes the dialog
// through the base class. getData returns those fixed values, not the current text of the fields.
const QString kOperatorKey = QStringLiteral("login/operator");
// The length is passed explicitly, so the account name needs no terminating zero.
const QString kAdministrator = QString::fromUtf8(kAdminAccount.data(), static_cast<int>(kAdminAccount.size()));

}  // namespace

LogInDialog::LogInDialog(QWidget* parent)
    : DialogBase(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint) {
  setWindowTitle(QStringLiteral("Авторизація"));
  setupUI();
}

void LogInDialog::setupUI() {
  auto* form = new QFormLayout;
  operatorEdit_ = new QLineEdit(QSettings(kSettingsOrganisation, kSettingsApplication).value(kOperatorKey).toString(),
                                this);
  operatorEdit_->setObjectName(QStringLiteral("operatorEdit"));
  operatorEdit_->setPlaceholderText(kAdministrator);
  form->addRow(QStringLiteral("Оператор:"), operatorEdit_);
  passwordEdit_ = new QLineEdit(this);
  passwordEdit_->setObjectName(QStringLiteral("passwordEdit"));
  passwordEdit_->setEchoMode(QLineEdit::Password);
  passwordEdit_->setPlaceholderText(QStringLiteral("Password"));
  form->addRow(QStringLiteral("Введіть пароль:"), passwordEdit_);
  connect(passwordEdit_, &QLineEdit::textChanged, this, &LogInDialog::checkLineEdits);

  auto* buttons = new QDialogButtonBox(this);
  // A button with ActionRole does not make the button box emit accepted, so the click connected
  // below is what starts the login step.
  loginButton_ = buttons->addButton(QStringLiteral("Авторизуватись"), QDialogButtonBox::ActionRole);
  connect(loginButton_, &QPushButton::clicked, this, &LogInDialog::onAcceptBtnClick);
  connect(buttons->addButton(QStringLiteral("Скасувати"), QDialogButtonBox::RejectRole), &QPushButton::clicked, this,
          &LogInDialog::onRejectBtnClick);

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addSpacing(10);
  layout->addWidget(buttons);
  layout->setSizeConstraint(QLayout::SetFixedSize);
  // No textChanged has fired for the still empty password, so the button's initial disabled state
  // has to be set here.
  checkLineEdits();
  if (!operatorEdit_->text().isEmpty()) passwordEdit_->setFocus();
}

void LogInDialog::checkLineEdits() {
  loginButton_->setEnabled(!passwordEdit_->text().isEmpty());
}

void LogInDialog::onAcceptBtnClick() {
  // Only the name is trimmed: " olena " becomes "olena", while spaces in the password are kept. An
  // empty name is stored as empty, so the placeholder shows again next time, and the administrator
  // account is used just for this login. The name is saved before the outcome of the login is
  // known.
  const QString typed = operatorEdit_->text().trimmed();
  QSettings(kSettingsOrganisation, kSettingsApplication).setValue(kOperatorKey, typed);
  username_ = typed.isEmpty() ? kAdministrator : typed;
  password_ = passwordEdit_->text();
  DialogBase::onAcceptBtnClick();
}

Mapping LogInDialog::getData() const { return {{"username", utf8(username_)}, {"password", utf8(password_)}}; }

}  // namespace kestrin::console
