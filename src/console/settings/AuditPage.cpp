// The record page of the settings window.
#include "console/settings/AuditPage.hpp"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

#include "console/Requests.hpp"
#include "console/settings/AuditTableModel.hpp"
#include "console/views/ViewTable.hpp"

namespace kestrin::console {

// Shows the record of actions in a table and asks for it again with the two filters. The button
// and the Enter key in either filter lead to refresh(), which only emits a request. The rows
// change later, when responseReceived() finds the audit key in an answer and hands its value to
// the model.
AuditPage::AuditPage(QWidget* parent) : SettingsPage(parent), model_(new AuditTableModel(this)) {
  operatorFilter_ = new QLineEdit(this);
  operatorFilter_->setObjectName(QStringLiteral("auditOperator"));
  operatorFilter_->setPlaceholderText(QStringLiteral("усі оператори"));
  imeiFilter_ = new QLineEdit(this);
  imeiFilter_->setObjectName(QStringLiteral("auditImei"));
  imeiFilter_->setPlaceholderText(QStringLiteral("усі пристрої"));
  // The pattern accepts any run of up to 15 digits, the empty one included, so Enter works on a
  // partly typed number too; QLineEdit holds returnPressed back while its validator finds the text
  // unacceptable.
  imeiFilter_->setValidator(
      new QRegularExpressionValidator(QRegularExpression(QStringLiteral("^[0-9]{0,15}$")), imeiFilter_));
  showButton_ = new QPushButton(QStringLiteral("Показати"), this);

  table_ = new ViewTable(this);
  table_->setObjectName(QStringLiteral("auditTable"));
  table_->setModel(model_);
  table_->horizontalHeader()->setStretchLastSection(true);
  table_->showColumns(*model_);

  auto* filters = new QHBoxLayout;
  auto* form = new QFormLayout;
  form->addRow(QStringLiteral("Оператор:"), operatorFilter_);
  auto* imeiForm = new QFormLayout;
  imeiForm->addRow(QStringLiteral("IMEI:"), imeiFilter_);
  filters->addLayout(form);
  filters->addLayout(imeiForm);
  filters->addWidget(showButton_);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(filters);
  layout->addWidget(table_);

  connect(showButton_, &QPushButton::clicked, this, &AuditPage::refresh);
  connect(operatorFilter_, &QLineEdit::returnPressed, this, &AuditPage::refresh);
  connect(imeiFilter_, &QLineEdit::returnPressed, this, &AuditPage::refresh);
}

void AuditPage::refresh() {
  // Only the operator's name is trimmed, as the validator lets no spaces be typed into the other
  // field.
  emit sendDataSignal(requests::audit(operatorFilter_->text().trimmed(), imeiFilter_->text()));
}

void AuditPage::responseReceived(const Mapping& response) {
  if (response.contains(keys::audit)) model_->setRows(response[keys::audit]);
}

}  // namespace kestrin::console
