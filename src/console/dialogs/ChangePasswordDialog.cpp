// The change-password dialog.
#include "console/dialogs/ChangePasswordDialog.hpp"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "common/rights/AccountRules.hpp"
#include "console/Requests.hpp"

namespace kestrin::console {

namespace {

// Asks for the current password and a new one typed twice, and turns them into a request. Each
// edit of a field runs check_state, which alone decides whether the accept button is enabled.
// Accepting copies the texts into password_ and newPassword_, and getData reads only those copies,
// so it has to be called after acceptance to be of use. The static ask runs the whole sequence and
// adds the action's fields.
QLineEdit* maskedField(QWidget* parent) {
  auto* field = new QLineEdit(parent);
  field->setEchoMode(QLineEdit::Password);
  return field;
}

}  // namespace

ChangePasswordDialog::ChangePasswordDialog(QWidget* parent) : QDialog(parent) {
  setWindowIcon(QIcon(QStringLiteral(":/img/barrier_gate256.ico")));
  // Virtual calls made during construction stay in this class, so an override of setupUI in a
  // subclass is not reached from here.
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
  // check_state also uses note_ and okButton_, which are created further down, so no field may be
  // given text inside setupUI before they exist.
  for (QLineEdit* field : {currentEdit_, newEdit_, confirmEdit_}) {
    connect(field, &QLineEdit::textChanged, this, &ChangePasswordDialog::check_state);
  }

  note_ = new QLabel(this);
  note_->setObjectName(QStringLiteral("passwordNote"));
  note_->setStyleSheet(QStringLiteral("color: #a80905;"));
  note_->setWordWrap(true);

  auto* buttons = new QDialogButtonBox(this);
  okButton_ = buttons->addButton(QStringLiteral("Змінити пароль"), QDialogButtonBox::AcceptRole);
  okButton_->setEnabled(false);
  connect(okButton_, &QPushButton::clicked, this, &ChangePasswordDialog::onAcceptBtnClick);
  connect(buttons->addButton(QStringLiteral("Скасувати"), QDialogButtonBox::RejectRole), &QPushButton::clicked, this,
          &QDialog::reject);

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addWidget(note_);
  layout->addSpacing(20);
  layout->addWidget(buttons);
}

void ChangePasswordDialog::check_state() {
  // Two empty fields are equal but do not count as confirmed. A matching pair that is too short
  // turns green, yet the note appears and the button stays disabled. While the new password is
  // empty the note stays blank.
  const bool confirmed = !confirmEdit_->text().isEmpty() && confirmEdit_->text() == newEdit_->text();
  const QString style =
      QStringLiteral("QLineEdit { background-color: %1 }").arg(confirmed ? QStringLiteral("#c4df9b") : QStringLiteral("white"));
  newEdit_->setStyleSheet(style);
  confirmEdit_->setStyleSheet(style);
  const bool longEnough = admin::long_enough_password(utf8(newEdit_->text()));
  note_->setText(newEdit_->text().isEmpty() || longEnough ? QString() : fromUtf8(admin::kShortPassword));
  okButton_->setEnabled(confirmed && longEnough && !currentEdit_->text().isEmpty());
}

void ChangePasswordDialog::onAcceptBtnClick() {
  password_ = currentEdit_->text();
  newPassword_ = newEdit_->text();
  accept();
}

Mapping ChangePasswordDialog::getData() const {
  return {{"password", utf8(password_)}, {"new_password", utf8(newPassword_)}};
}

std::optional<Mapping> ChangePasswordDialog::ask(QWidget* parent) {
  ChangePasswordDialog dialog(parent);
  dialog.setWindowTitle(QStringLiteral("Зміна пароля"));
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  Mapping request = dialog.getData();
  // Merged last, so the action's fields win over a form key of the same name.
  request.update(requests::changePassword());
  return request;
}

}  // namespace kestrin::console
