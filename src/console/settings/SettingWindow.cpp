// The settings window.
#include "console/settings/SettingWindow.hpp"

#include <unistd.h>

#include <algorithm>

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QRegExpValidator>
#include <QVBoxLayout>

#include "common/ServerConfig.hpp"
#include "console/Requests.hpp"
#include "console/dialogs/ChangePasswordDialog.hpp"
#include "console/settings/AlertSettingsPage.hpp"
#include "console/settings/AuditPage.hpp"
#include "console/settings/HolidaysPage.hpp"
#include "console/settings/OperatorsPage.hpp"
#include "console/views/ValidationColour.hpp"

namespace kestrin::console {
namespace {

// Four numbers 0..255 joined by dots, each of at most three digits (leading zeros allowed).
const QString kHostPattern = QStringLiteral(R"(^\b((25[0-5]|2[0-4][0-9]|[01]?[0-9][0-9]?)(\.|$)){4}\b$)");
// A number 0..65535 of at most five digits (leading zeros allowed).
const QString kPortPattern =
    QStringLiteral("^([0-9]{1,4}|[0-5][0-9]{4}|6[0-4][0-9]{3}|65[0-4][0-9]{2}|655[0-2][0-9]|6553[0-5])$");

// "007" -> "7"; a text of zeros only -> "0".
QString withoutLeadingZeros(const QString& digits) {
  // The loop stops before the last digit, so "000" ends with first = 2 and gives "0". For an empty
  // text the bound is -1, the loop does not run and the result is empty.
  int first = 0;
  while (first < digits.size() - 1 && digits.at(first) == QLatin1Char('0')) ++first;
  return digits.mid(first);
}

QString normalisedHost(const QString& host) {
  QStringList parts = host.split(QLatin1Char('.'));
  for (QString& part : parts) part = withoutLeadingZeros(part);
  return parts.join(QLatin1Char('.'));
}

// A value received as a number (or anything but a text) always counts as changed: it is sent back as a text.
bool differs(const QString& now, const Mapping& received) { return !received.is_string() || text(received) != now; }

}  // namespace

SettingWindow::SettingWindow(const Mapping& host, const Mapping& port, const Mapping& guiPort, QWidget* parent)
    : SettingWindow(host, port, guiPort, processIsAdministrator(), parent) {}

SettingWindow::SettingWindow(const Mapping& host, const Mapping& port, const Mapping& guiPort, bool administrator,
                             QWidget* parent)
    : QDialog(parent), initialHost_(host), initialPort_(port), initialGuiPort_(guiPort) {
  // The window deletes itself once it is closed, so it has to be created with new, and a pointer
  // to it must not be used after that.
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowTitle(QStringLiteral("Налаштування"));
  setWindowIcon(QIcon(QStringLiteral(":/img/barrier_gate256.ico")));
  setupUI(administrator);
  // The fields received their first texts before textChanged was connected, so the save button
  // needs this one check by hand.
  checkLineEdits();
}

bool SettingWindow::processIsAdministrator() { return geteuid() == 0; }

std::optional<QString> SettingWindow::portOverrideNote(const Mapping& storedGuiPort) {
  if (!qEnvironmentVariableIsSet("KESTRIN_ADMIN_PORT")) return std::nullopt;
  const unsigned short used = admin_port();
  // The ports are compared as numbers, so "05000" equals 5000 and gives no note. A stored value
  // that is not a number reads as 0 and so differs from any other port in use.
  if (text(storedGuiPort).toUInt() == used) return std::nullopt;
  return QStringLiteral("Консоль зараз з'єднується з портом %1 (KESTRIN_ADMIN_PORT)").arg(used);
}

void SettingWindow::setupUI(bool administrator) {
  auto* buttons = new QDialogButtonBox(this);
  saveButton_ = buttons->addButton(QStringLiteral("Зберегти"), QDialogButtonBox::AcceptRole);
  // Only the click of this button is connected, not the accepted signal of the box; saving closes
  // the window through the accept() at the end of onAcceptBtnClick().
  connect(saveButton_, &QPushButton::clicked, this, &SettingWindow::onAcceptBtnClick);

  auto* general = new QWidget(this);
  auto* column = new QVBoxLayout(general);
  column->addWidget(makeServiceGroup(administrator));
  column->addWidget(makeSecurityGroup());
  column->addStretch();
  column->addWidget(buttons);

  tabs_ = new QTabWidget(this);
  // With the service page alone the tab bar stays hidden; it appears when addOperatorPages() adds
  // more tabs.
  tabs_->setTabBarAutoHide(true);
  tabs_->addTab(general, QStringLiteral("Сервіс"));
  connect(tabs_, &QTabWidget::currentChanged, this, &SettingWindow::pageOpened);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(tabs_);
}

void SettingWindow::addOperatorPages() {
  // A set operatorsPage_ means that the pages are already there, so a repeated call adds no second
  // set.
  if (operatorsPage_) return;
  operatorsPage_ = new OperatorsPage(tabs_);
  auditPage_ = new AuditPage(tabs_);
  holidaysPage_ = new HolidaysPage(tabs_);
  addPage(operatorsPage_, QStringLiteral("Оператори"));
  addPage(auditPage_, QStringLiteral("Журнал дій"));
  addPage(holidaysPage_, QStringLiteral("Святкові дні"));
  alertSettingsPage_ = new AlertSettingsPage(tabs_);
  addPage(alertSettingsPage_, QStringLiteral("Сповіщення"));
  // Grows the window to at least 760 by 480 and never shrinks it: 900 by 400 becomes 900 by 480.
  resize(std::max(width(), 760), std::max(height(), 480));
}

// Each page has to be added through here: pages_ is the list that responseReceived() hands answers
// to, and the connection passes the page's requests on as the window's own. The tab widget owns
// the page; pages_ only points to it.
void SettingWindow::addPage(SettingsPage* page, const QString& title) {
  pages_.push_back(page);
  tabs_->addTab(page, title);
  connect(page, &SettingsPage::sendDataSignal, this, &SettingWindow::sendDataSignal);
}

void SettingWindow::pageOpened(int index) {
  // The service page is a plain QWidget, so the cast gives null and opening it sends no request.
  // The others ask for fresh data each time they become current.
  if (auto* page = qobject_cast<SettingsPage*>(tabs_->widget(index))) page->refresh();
}

void SettingWindow::responseReceived(const Mapping& response) {
  for (SettingsPage* page : pages_) page->responseReceived(response);
}

QWidget* SettingWindow::makeServiceGroup(bool administrator) {
  // Both port fields share this validator. A line edit does not take ownership of its validator,
  // so the window is made the parent.
  auto* portValidator = new QRegExpValidator(QRegExp(kPortPattern), this);
  hostEdit_ = makeField(initialHost_, QStringLiteral("0.0.0.0"), new QRegExpValidator(QRegExp(kHostPattern), this));
  portEdit_ = makeField(initialPort_, QStringLiteral("0 - 65535"), portValidator);
  guiPortEdit_ = makeField(initialGuiPort_, QStringLiteral("0 - 65535"), portValidator);
  // The GUI port is only shown here, yet it still takes part in checkLineEdits() and is sent along
  // with a save.
  guiPortEdit_->setEnabled(false);

  auto* guiPortRow = new QHBoxLayout;
  guiPortRow->addWidget(guiPortEdit_);
  if (const std::optional<QString> note = portOverrideNote(initialGuiPort_)) {
    auto* label = new QLabel(*note, this);
    label->setObjectName(QStringLiteral("portOverride"));
    label->setStyleSheet(QStringLiteral("color: #a80905;"));
    guiPortRow->addWidget(label);
  }

  auto* form = new QFormLayout;
  form->addRow(QStringLiteral("*Host:"), hostEdit_);
  form->addRow(QStringLiteral("*Port:"), portEdit_);
  form->addRow(QStringLiteral("*GUI Port:"), guiPortRow);

  auto* group = new QGroupBox(QStringLiteral("Налаштування Сервісу"), this);
  auto* column = new QVBoxLayout(group);
  column->addLayout(form);
  if (!administrator) {
    auto* warning = new QLabel(QStringLiteral("Для застосування змін необхідно перезавантажити сервіс!"), group);
    warning->setObjectName(QStringLiteral("restartWarning"));
    warning->setStyleSheet(QStringLiteral("color: red;"));
    column->addWidget(warning);
  }
  return group;
}

QWidget* SettingWindow::makeSecurityGroup() {
  auto* group = new QGroupBox(QStringLiteral("Налаштування безпеки"), this);
  changePasswordButton_ = new QPushButton(QStringLiteral("Змінити пароль"), group);
  connect(changePasswordButton_, &QPushButton::clicked, this, &SettingWindow::onChangePasswordBtnClick);
  auto* row = new QHBoxLayout(group);
  row->addStretch();
  row->addWidget(changePasswordButton_);
  return group;
}

// A field showing a received value; it is coloured by its validator now and on every change of its text.
QLineEdit* SettingWindow::makeField(const Mapping& value, const QString& placeholder, QValidator* validator) {
  auto* field = new QLineEdit(text(value), this);
  field->setPlaceholderText(placeholder);
  field->setValidator(validator);
  colourByValidation(*field);
  // Connected only after the first text is set: checkLineEdits() reads all three fields, and some
  // of those pointers are still null while the fields are being made. Later an edit in one field
  // decides the save button from all three.
  connect(field, &QLineEdit::textChanged, this, [this, field] {
    colourByValidation(*field);
    checkLineEdits();
  });
  return field;
}

void SettingWindow::checkLineEdits() {
  // A value that is merely Intermediate, one that could still become valid by typing on, keeps
  // saving disabled as well.
  const bool acceptable = validationState(*hostEdit_) == QValidator::Acceptable &&
                          validationState(*portEdit_) == QValidator::Acceptable &&
                          validationState(*guiPortEdit_) == QValidator::Acceptable;
  saveButton_->setEnabled(acceptable);
}

void SettingWindow::onAcceptBtnClick() {
  const QString host = normalisedHost(hostEdit_->text());
  const QString port = withoutLeadingZeros(portEdit_->text());
  const QString guiPort = withoutLeadingZeros(guiPortEdit_->text());
  if (differs(host, initialHost_) || differs(port, initialPort_) || differs(guiPort, initialGuiPort_)) {
    Mapping request = requests::config();
    // One changed value is enough to send all three, each as a text, on top of the basic config
    // request.
    request.update({{"host", utf8(host)}, {"port", utf8(port)}, {"gui_port", utf8(guiPort)}});
    emit sendDataSignal(request);
  }
  // The window closes even when nothing differed and no request was sent.
  accept();
}

void SettingWindow::onChangePasswordBtnClick() {
  // An empty result means there is no request to pass on, and nothing is sent.
  if (const std::optional<Mapping> request = ChangePasswordDialog::ask(this)) emit sendDataSignal(*request);
}

}  // namespace kestrin::console
