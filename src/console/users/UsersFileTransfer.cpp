// Export and import of the users file from the users view.
#include "console/users/UsersFileTransfer.hpp"

#include <filesystem>

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include "common/Locations.hpp"
#include "console/users/OperatorQuestion.hpp"

namespace kestrin::console {
namespace {

const QString kWarningTitle = QStringLiteral("Попередження");

std::filesystem::path filePath(const QString& file) { return std::filesystem::path(file.toStdU16String()); }

QString programFolder() { return QString::fromStdU16String(locations().ROOT_DIR.u16string()); }

}  // namespace

UsersFileTransfer::UsersFileTransfer(QWidget* parent) : parent_(parent) {}

void UsersFileTransfer::exportRows(const QString& imei, const Mapping& rows) const {
  const QString proposed = QDir(exportFolder(programFolder())).filePath(imei + QStringLiteral("_users"));
  const QString file = chooseFile(QFileDialog::AcceptSave, QStringLiteral("Open File"), proposed);
  if (file.isEmpty()) return;
  try {
    users_file::write(filePath(file), rows);
  } catch (const users_file::UsersFileError& error) {
    warnOperator(parent_, kWarningTitle,
                 QStringLiteral("Не вдалося записати файл %1:\n%2").arg(QDir::toNativeSeparators(file), error.what()));
  }
}

std::optional<UsersFileTransfer::Imported> UsersFileTransfer::importRows() const {
  if (!askOperator(parent_, kWarningTitle,
                   QStringLiteral("При імпортованні поточні користувачі будуть замінені новими. Імпортувати?"),
                   QStringLiteral("Імпортувати"), QStringLiteral("Скасувати"))) {
    return std::nullopt;
  }
  const QString file = chooseFile(QFileDialog::AcceptOpen, QStringLiteral("Open file"), programFolder());
  if (file.isEmpty()) return std::nullopt;
  try {
    return Imported{file, users_file::read(filePath(file))};
  } catch (const users_file::UsersFileError& error) {
    warnOperator(parent_, kWarningTitle,
                 QStringLiteral("Не вдалося прочитати файл %1:\n%2").arg(QDir::toNativeSeparators(file), error.what()));
    return std::nullopt;
  }
}

QString UsersFileTransfer::exportFolder(const QString& programFolder) {
  const QFileInfo gui(QDir(programFolder).filePath(QStringLiteral("GUI")));
  if (gui.isDir() && gui.isWritable()) return gui.absoluteFilePath();
  const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  return QFileInfo(documents).isDir() ? documents : QDir::homePath();
}

QString UsersFileTransfer::skippedMessage(const QString& file, std::size_t skipped) {
  return QStringLiteral("Файл %1: пропущено рядків, що не є записами користувачів: %2")
      .arg(QDir::toNativeSeparators(file))
      .arg(skipped);
}

QString UsersFileTransfer::chooseFile(QFileDialog::AcceptMode mode, const QString& title, const QString& start) const {
  QFileDialog dialog(parent_, title, start, QStringLiteral("Text files (*.txt)"));
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setAcceptMode(mode);
  if (mode == QFileDialog::AcceptSave) {
    dialog.setDefaultSuffix(QStringLiteral("txt"));
  } else {
    dialog.setFileMode(QFileDialog::ExistingFile);
  }
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
  return dialog.selectedFiles().constFirst();
}

}  // namespace kestrin::console
