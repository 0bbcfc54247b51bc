// The add-device dialog.
#include "console/devices/AddDeviceDlg.hpp"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QIcon>
#include <QLabel>
#include <QRegExpValidator>
#include <QVBoxLayout>

#include "console/devices/DialogFlags.hpp"
#include "console/views/DeviceNamePrompt.hpp"
#include "console/views/ValidationColour.hpp"

namespace kestrin::console {
namespace {

// Asks for the IMEI and the name of a new device and hands them over as one mapping. Each change
// of the IMEI runs checkState(), which alone decides whether the add button works, so the click
// handler stores the texts without checking them again. getData() reads those stored copies and
// not the fields, so it has values only after the dialog was accepted.
constexpr int kImeiLength = 15;

}  // namespace

AddDeviceDlg::AddDeviceDlg(QWidget* parent) : QDialog(parent, kCloseOnlyDialogFlags) {
  setWindowTitle(QStringLiteral("Додати новий пристрій"));
  setWindowIcon(QIcon(QStringLiteral(":/img/barrier_gate256.ico")));
  setupUI();
  // 300 x 120, grown only where the system's fonts need more room for the note and the buttons.
  setFixedSize(QSize(300, 120).expandedTo(sizeHint()));
  // The empty field has sent no textChanged yet, so without this call the add button would start
  // enabled.
  checkState();
}

void AddDeviceDlg::setupUI() {
  imeiEdit_ = new QLineEdit(this);
  imeiEdit_->setPlaceholderText(QStringLiteral("15-digit code"));
  // Fewer than 15 digits count as unfinished and may be typed; a letter or a sixteenth digit is
  // refused.
  imeiEdit_->setValidator(new QRegExpValidator(QRegExp(QStringLiteral("^[0-9]{15}$")), imeiEdit_));
  nameEdit_ = new QLineEdit(this);
  nameEdit_->setMaxLength(kDeviceNameLength);

  auto* form = new QFormLayout;
  form->addRow(QStringLiteral("*IMEI:"), imeiEdit_);
  form->addRow(QStringLiteral("Ім'я пристрою:"), nameEdit_);

  auto* buttons = new QDialogButtonBox(this);
  // With the action role the box emits neither accepted() nor rejected(), so the click is
  // connected directly.
  addButton_ = buttons->addButton(QStringLiteral("Додати"), QDialogButtonBox::ActionRole);
  buttons->addButton(QStringLiteral("Скасувати"), QDialogButtonBox::RejectRole);
  connect(addButton_, &QPushButton::clicked, this, &AddDeviceDlg::onAcceptBtnClick);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  connect(imeiEdit_, &QLineEdit::textChanged, this, &AddDeviceDlg::checkState);

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addWidget(new QLabel(QStringLiteral("Поля з (*) є обов'язковими для заповнення!"), this));
  layout->addWidget(buttons);
}

void AddDeviceDlg::checkState() {
  colourByValidation(*imeiEdit_);
  addButton_->setEnabled(imeiEdit_->text().size() == kImeiLength);
}

void AddDeviceDlg::onAcceptBtnClick() {
  imei_ = imeiEdit_->text();
  name_ = nameEdit_->text();
  accept();
}

Mapping AddDeviceDlg::getData() const { return {{"IMEI", utf8(imei_)}, {"name", utf8(name_)}}; }

}  // namespace kestrin::console
