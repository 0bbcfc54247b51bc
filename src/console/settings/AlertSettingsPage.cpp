// The alert settings page of the settings window.
#include "console/settings/AlertSettingsPage.hpp"

#include <limits>

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "console/Requests.hpp"

namespace kestrin::console {
namespace {

// The service takes any positive number; the fields hold any value it may have been given by kestrinctl.
QSpinBox* wholeField(QWidget* parent, const QString& objectName, const QString& suffix) {
  // Passing the parent gives it ownership of the field, so nothing here has to delete it.
  auto* field = new QSpinBox(parent);
  field->setObjectName(objectName);
  // QSpinBox clamps whatever it is given to its range. With Qt's default maximum of 99 a stored
  // 500 would be shown as 99, and the next save would send 99 back. The minimum of 1 keeps zero
  // and negative numbers out of the request.
  field->setRange(1, std::numeric_limits<int>::max());
  field->setSuffix(suffix);
  return field;
}

QDoubleSpinBox* amountField(QWidget* parent, const QString& objectName, const QString& suffix) {
  auto* field = new QDoubleSpinBox(parent);
  field->setObjectName(objectName);
  field->setDecimals(2);
  // The field rounds to two decimals and clamps to this range, so a received 0 is shown as 0.01,
  // and value() then returns 0.01 as well.
  field->setRange(0.01, 1e9);
  field->setSuffix(suffix);
  return field;
}

// A null value, which stands for an absent key, fails the type check and leaves the field as it
// was. So does a number stored with a fraction, such as 5.0.
void showNumber(QSpinBox* field, const Mapping& value) {
  if (value.is_number_integer()) field->setValue(value.get<int>());
}

// Unlike the overload for whole numbers, this one takes integers too: 12 is shown as 12.00.
void showNumber(QDoubleSpinBox* field, const Mapping& value) {
  if (value.is_number()) field->setValue(value.get<double>());
}

}  // namespace

AlertSettingsPage::AlertSettingsPage(QWidget* parent) : SettingsPage(parent) {
  offlineMinutes_ = wholeField(this, QStringLiteral("offlineMinutes"), QStringLiteral(" хв"));
  minBalance_ = amountField(this, QStringLiteral("minBalance"), QStringLiteral(" грн"));
  minVoltage_ = amountField(this, QStringLiteral("minVoltage"), QStringLiteral(" В"));
  voltagePulses_ = wholeField(this, QStringLiteral("voltagePulses"), {});
  command_ = new QLineEdit(this);
  command_->setObjectName(QStringLiteral("alertCommand"));
  // The field only displays the command: save() does not put it into the request.
  command_->setReadOnly(true);
  command_->setPlaceholderText(QStringLiteral("не задано"));
  saveButton_ = new QPushButton(QStringLiteral("Зберегти"), this);
  saveNote_ = new SaveNote(keys::alertSettings, this);

  auto* form = new QFormLayout;
  form->addRow(QStringLiteral("Пристрій не на зв'язку довше ніж:"), offlineMinutes_);
  form->addRow(QStringLiteral("Баланс нижче:"), minBalance_);
  form->addRow(QStringLiteral("Напруга живлення нижче:"), minVoltage_);
  form->addRow(QStringLiteral("Імпульсів LifePulse поспіль з низькою напругою:"), voltagePulses_);
  form->addRow(QStringLiteral("Команда для сповіщень:"), command_);
  auto* note = new QLabel(QStringLiteral("Команду задають лише на шлюзі, у файлі /etc/kestrin/Alerts.conf."), this);
  note->setObjectName(QStringLiteral("alertCommandNote"));
  note->setWordWrap(true);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(saveNote_, 1);
  buttons->addWidget(saveButton_);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addWidget(note);
  layout->addStretch();
  layout->addLayout(buttons);

  connect(saveButton_, &QPushButton::clicked, this, &AlertSettingsPage::save);
}

// The request carries no values here; save() starts from the same one and adds the four thresholds
// to it.
void AlertSettingsPage::refresh() { emit sendDataSignal(requests::alertSettings()); }

void AlertSettingsPage::responseReceived(const Mapping& response) {
  // The note gets each answer before the check below, which returns early when the answer has no
  // settings object.
  saveNote_->responseReceived(response);
  if (!response.contains(keys::alertSettings) || !response[keys::alertSettings].is_object()) return;
  const Mapping& settings = response[keys::alertSettings];
  // A missing key falls back to a null Mapping, which showNumber ignores, so a partial answer
  // changes only the thresholds it holds.
  showNumber(offlineMinutes_, settings.value("offline_minutes", Mapping()));
  showNumber(minBalance_, settings.value("min_balance", Mapping()));
  showNumber(minVoltage_, settings.value("min_voltage", Mapping()));
  showNumber(voltagePulses_, settings.value("voltage_pulses", Mapping()));
  command_->setText(text(settings.value("command", Mapping())));
}

void AlertSettingsPage::save() {
  Mapping request = requests::alertSettings();
  request["offline_minutes"] = offlineMinutes_->value();
  request["min_balance"] = minBalance_->value();
  request["min_voltage"] = minVoltage_->value();
  request["voltage_pulses"] = voltagePulses_->value();
  // The note is told before the emit because a directly connected slot runs inside it, and an
  // answer could come back before the emit returns.
  saveNote_->saveSent();
  emit sendDataSignal(request);
}

}  // namespace kestrin::console
