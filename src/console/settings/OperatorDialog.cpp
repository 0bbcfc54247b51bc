// The dialog for one operator account.
#include "console/settings/OperatorDialog.hpp"

#include <algorithm>

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "common/rights/AccountRules.hpp"
#include "console/shell/OperatorRole.hpp"

namespace kestrin::console {
namespace {

// Builds one form in three variants and checks it while the operator types. The purpose fixes
// which fields exist: asksRole() and asksPassword() decide it in setupUI(), and the same two tests
// must guard later uses, because the pointers of fields left out stay null. Each text change runs
// checkFields(), which sets both the note and the accept button. The caller then reads the account
// from name() and the rest of the request from getData().
QString titleOf(OperatorDialog::Purpose purpose) {
  switch (purpose) {
    case OperatorDialog::Purpose::NewAccount: return QStringLiteral("Новий оператор");
    case OperatorDialog::Purpose::Role: return QStringLiteral("Роль оператора");
    case OperatorDialog::Purpose::Password: return QStringLiteral("Новий пароль оператора");
  }
  return {};
}

QLineEdit* passwordField(QWidget* parent, const QString& objectName) {
  auto* field = new QLineEdit(parent);
  field->setEchoMode(QLineEdit::Password);
  field->setObjectName(objectName);
  return field;
}

}  // namespace

OperatorDialog::OperatorDialog(Purpose purpose, const QString& name, const QString& roleName, QWidget* parent)
    : DialogBase(parent, Qt::Dialog), purpose_(purpose), initialName_(name), initialRole_(roleName) {
  setWindowTitle(titleOf(purpose));
  // The purpose and the initial values are already stored, as setupUI() reads them. Called from a
  // constructor, the virtual call runs this class's own version.
  setupUI();
}

void OperatorDialog::setupUI() {
  auto* form = new QFormLayout;
  nameEdit_ = new QLineEdit(initialName_, this);
  nameEdit_->setObjectName(QStringLiteral("nameEdit"));
  nameEdit_->setPlaceholderText(QStringLiteral("літери, цифри, . _ -"));
  // For an existing account the name only shows whose role or password is being changed.
  nameEdit_->setReadOnly(purpose_ != Purpose::NewAccount);
  form->addRow(QStringLiteral("Оператор:"), nameEdit_);
  if (asksRole()) {
    roleBox_ = new QComboBox(this);
    roleBox_->setObjectName(QStringLiteral("roleBox"));
    // Each item shows the title but carries the role's name as its data, which is what findData()
    // searches and getData() sends.
    for (const Role role : admin::kRoles) roleBox_->addItem(roleTitle(role), roleName(role));
    // findData() gives -1 for a role that is not in the box, such as the empty one of a new
    // account; max() turns that into 0, the first role.
    roleBox_->setCurrentIndex(std::max(0, roleBox_->findData(initialRole_)));
    form->addRow(QStringLiteral("Роль:"), roleBox_);
  }
  if (asksPassword()) {
    passwordEdit_ = passwordField(this, QStringLiteral("passwordEdit"));
    confirmEdit_ = passwordField(this, QStringLiteral("confirmEdit"));
    form->addRow(QStringLiteral("Пароль:"), passwordEdit_);
    form->addRow(QStringLiteral("Підтвердіть пароль:"), confirmEdit_);
  }
  note_ = new QLabel(this);
  note_->setObjectName(QStringLiteral("operatorNote"));
  note_->setStyleSheet(QStringLiteral("color: #a80905;"));
  note_->setWordWrap(true);

  auto* buttons = new QDialogButtonBox(this);
  acceptButton_ = buttons->addButton(QStringLiteral("Зберегти"), QDialogButtonBox::AcceptRole);
  connect(acceptButton_, &QPushButton::clicked, this, &OperatorDialog::onAcceptBtnClick);
  connect(buttons->addButton(QStringLiteral("Скасувати"), QDialogButtonBox::RejectRole), &QPushButton::clicked, this,
          &OperatorDialog::onRejectBtnClick);
  // When only the role is asked, both password fields are null, so they are skipped here.
  for (QLineEdit* field : {nameEdit_, passwordEdit_, confirmEdit_}) {
    if (field) connect(field, &QLineEdit::textChanged, this, &OperatorDialog::checkFields);
  }

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addWidget(note_);
  layout->addWidget(buttons);
  // The dialog follows its layout's size, so it adjusts when the note's text appears or goes.
  layout->setSizeConstraint(QLayout::SetFixedSize);
  // This first check sets the button's state before anything is typed. It has to come last, since
  // it uses the note and the button made above.
  checkFields();
}

// The tests run in order and the first that fails gives the note, so one problem is shown at a
// time. Testing asksPassword() first keeps the null password fields from being read when only the
// role changes.
void OperatorDialog::checkFields() {
  QString missing;
  if (!admin::valid_account_name(utf8(nameEdit_->text()))) {
    missing = fromUtf8(admin::kAccountNameRule);
  } else if (asksPassword() && !admin::long_enough_password(utf8(passwordEdit_->text()))) {
    missing = fromUtf8(admin::kShortPassword);
  } else if (asksPassword() && confirmEdit_->text() != passwordEdit_->text()) {
    missing = QStringLiteral("Паролі не збігаються");
  }
  note_->setText(missing);
  acceptButton_->setEnabled(missing.isEmpty());
}

QString OperatorDialog::name() const { return nameEdit_->text(); }

Mapping OperatorDialog::getData() const {
  // The account's name is not part of the data; the caller takes it from name().
  Mapping data = Mapping::object();
  if (asksRole()) data["role"] = utf8(roleBox_->currentData().toString());
  if (asksPassword()) data["password"] = utf8(passwordEdit_->text());
  return data;
}

}  // namespace kestrin::console
