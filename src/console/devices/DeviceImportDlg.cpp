// The device import dialog: the file is read with the shared devices file codec before anything is sent.
#include "console/devices/DeviceImportDlg.hpp"

#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QIcon>
#include <QLabel>
#include <QListView>
#include <QProgressBar>
#include <QPushButton>
#include <QStringListModel>
#include <QVBoxLayout>

#include "console/devices/DialogFlags.hpp"
#include "console/dialogs/OperatorQuestion.hpp"

namespace kestrin::console {
namespace {

// Reads a devices file, shows what was understood of it and sends the devices once the operator
// confirms. chooseFile() parses the file and passes the result to showContent(), which keeps the
// devices and decides whether they can be imported; startImport() sends what was kept. running_
// covers the time from sending until the matching answer or a lost connection, and while it is set
// the dialog refuses to close.
const QString kTitle = QStringLiteral("Імпорт пристроїв");

}  // namespace

DeviceImportDlg::DeviceImportDlg(QWidget* parent) : QDialog(parent, kCloseOnlyDialogFlags) {
  setWindowTitle(kTitle);
  setWindowIcon(QIcon(QStringLiteral(":/img/barrier_gate256.ico")));
  // Accepting or rejecting also deletes the dialog, so it must be created with new, and a plain
  // pointer to it is not to be used after it closes.
  setAttribute(Qt::WA_DeleteOnClose);
  setupUI();
  resize(QSize(460, 320).expandedTo(sizeHint()));
}

void DeviceImportDlg::setupUI() {
  summary_ = new QLabel(this);
  summary_->setWordWrap(true);
  badLines_ = new QStringListModel(this);
  badLinesView_ = new QListView(this);
  badLinesView_->setModel(badLines_);
  badLinesView_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  badLinesView_->setAccessibleName(QStringLiteral("Рядки з помилками"));
  progress_ = new QProgressBar(this);
  // An empty range shows a busy bar without a percentage: one request has one answer and no steps
  // between.
  progress_->setRange(0, 0);
  progress_->setAccessibleName(QStringLiteral("Додавання пристроїв"));
  progress_->hide();

  auto* buttons = new QDialogButtonBox(this);
  importButton_ = buttons->addButton(QStringLiteral("Імпортувати"), QDialogButtonBox::AcceptRole);
  cancelButton_ = buttons->addButton(QStringLiteral("Скасувати"), QDialogButtonBox::RejectRole);
  connect(importButton_, &QPushButton::clicked, this, &DeviceImportDlg::startImport);
  connect(cancelButton_, &QPushButton::clicked, this, &DeviceImportDlg::reject);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(summary_);
  layout->addWidget(badLinesView_);
  layout->addWidget(progress_);
  layout->addWidget(buttons);
}

bool DeviceImportDlg::chooseFile() {
  QFileDialog dialog(parentWidget(), kTitle, QDir::homePath(),
                     QStringLiteral("CSV (*.csv *.txt);;Усі файли (*)"));
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setFileMode(QFileDialog::ExistingFile);
  // Giving up the choice returns quietly; only a file that could not be read leads to the warning
  // below.
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return false;
  const QString file = dialog.selectedFiles().constFirst();
  QFile in(file);
  QString failure;
  if (!in.open(QIODevice::ReadOnly)) {
    failure = in.errorString();
  } else {
    const QByteArray text = in.readAll();
    try {
      showContent(file, devices_file::parse(std::string_view(text.constData(), static_cast<std::size_t>(text.size()))));
      return true;
    } catch (const std::runtime_error& error) {
      failure = QString::fromUtf8(error.what());
    }
  }
  // Both values are filled in by one arg() call, so a percent sign in the file name is not taken
  // for the second placeholder.
  warnOperator(parentWidget(), QStringLiteral("Попередження"),
               QStringLiteral("Не вдалося прочитати файл %1:\n%2").arg(QDir::toNativeSeparators(file), failure));
  return false;
}

void DeviceImportDlg::showContent(const QString& file, const devices_file::ReadResult& content) {
  devices_ = content.devices;
  QStringList lines;
  for (const auto& line : content.bad) lines << badLineText(line);
  badLines_->setStringList(lines);
  badLinesView_->setVisible(!lines.isEmpty());
  QString text = QStringLiteral("Файл %1\nПристроїв у файлі: %2.")
                     .arg(QDir::toNativeSeparators(file))
                     .arg(devices_.size());
  if (!lines.isEmpty()) text += QStringLiteral(" Рядки з помилками (їх не буде надіслано): %1.").arg(lines.size());
  const bool tooMany = devices_.size() > devices_file::kMaxDevices;
  if (tooMany) text += QStringLiteral("\nЗа один раз можна додати не більше %1 пристроїв.").arg(devices_file::kMaxDevices);
  summary_->setText(text);
  // Exactly kMaxDevices devices can still be imported, one more cannot, and neither can a file
  // without devices. Lines with errors do not block the import of the others.
  importButton_->setEnabled(!devices_.empty() && !tooMany);
}

QString DeviceImportDlg::badLineText(const devices_file::BadLine& line) {
  if (line.fault == devices_file::BadLine::Fault::Fields)
    return QStringLiteral("Рядок %1: більше двох полів (потрібно IMEI,назва)").arg(line.line);
  // The text from the file goes in last, so a "%1" inside it stays as written.
  return QStringLiteral("Рядок %1: «%2» не є IMEI з 15 цифр").arg(line.line).arg(QString::fromStdString(line.text));
}

// The file holds at most kMaxDevices devices, so they go in one request.
void DeviceImportDlg::startImport() {
  // Set before the signal goes out, so that an answer coming while the signal is still being
  // handled is already recognised.
  running_ = true;
  importButton_->setEnabled(false);
  cancelButton_->setEnabled(false);
  progress_->show();
  // front() needs at least one request; the import button is enabled only for a list that is not
  // empty.
  emit sendDataSignal(devices_file::import_requests(devices_).front());
}

void DeviceImportDlg::responseReceived(const Mapping& response) {
  // Answers to other requests pass here too, and one that comes after the connection was lost
  // finds running_ cleared and is ignored.
  if (!running_ || !devices_file::is_import_answer(response)) return;
  running_ = false;
  accept();
}

void DeviceImportDlg::connectionLost() {
  if (!running_) return;
  running_ = false;
  progress_->hide();
  // Whether the service took the devices is unknown at this point. The import button stays
  // disabled, so the same list is not sent again from this dialog.
  summary_->setText(QStringLiteral("З'єднання з сервером втрачено. Чи додано пристрої, покаже список пристроїв, "
                                   "коли зв'язок відновиться."));
  cancelButton_->setText(QStringLiteral("Закрити"));
  cancelButton_->setEnabled(true);
}

void DeviceImportDlg::reject() {
  // Escape and the window's close button come through here as well, so this one test holds the
  // dialog open.
  if (!running_) QDialog::reject();
}

}  // namespace kestrin::console
