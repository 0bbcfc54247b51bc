// Export and import of the users file from the users view.
#include "console/users/UsersFileTransfer.hpp"

#include <filesystem>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>
#include <QStringList>

#include "common/Locations.hpp"
#include "common/UsersFile.hpp"
#include "console/ConsoleSettings.hpp"
#include "console/dialogs/OperatorQuestion.hpp"

namespace kestrin::console {
namespace {

// Leads the operator through the export and import of a users file. An export picks a file and
// writes the rows to it; an import asks first, then picks and checks a file, and confirmImport
// shows what the check left out. Nothing is sent from here: the caller gets the checked users and
// must call confirmImport itself before sending them. Both directions share chooseFile, which
// remembers the folder in the settings, and both turn a UsersFileError into a warning box and an
// empty result.
const QString kWarningTitle = QStringLiteral("Попередження");
const QString kFolderKey = QStringLiteral("usersFile/folder");
// The confirmation lists at most this many skipped lines; the rest are counted.
constexpr int kListedLines = 15;

// The path goes over as UTF-16, so a name with Cyrillic letters does not depend on the system's
// narrow encoding.
std::filesystem::path filePath(const QString& file) { return std::filesystem::path(file.toStdU16String()); }

QString programFolder() { return QString::fromStdU16String(locations().ROOT_DIR.u16string()); }

// The folder of the file chosen last, while it exists.
std::optional<QString> lastFolder() {
  // A remembered folder that was deleted or sits on an unplugged drive counts as none, and the
  // callers fall back to their own default.
  const QString folder = QSettings(kSettingsOrganisation, kSettingsApplication).value(kFolderKey).toString();
  if (folder.isEmpty() || !QFileInfo(folder).isDir()) return std::nullopt;
  return folder;
}

QString shown(const QString& file) { return QDir::toNativeSeparators(file); }

// The heading counts all skipped lines, the list stops at kListedLines to keep the box short: with
// 20 skipped, the heading says 20, 15 lines follow and the last one says 5 more.
QString skippedList(const QList<SkippedLine>& skipped) {
  QStringList lines{QStringLiteral("Буде пропущено рядків: %1").arg(skipped.size())};
  for (int i = 0; i < skipped.size() && i < kListedLines; ++i) {
    lines << QStringLiteral("рядок %1: %2").arg(skipped[i].line).arg(skipped[i].reason);
  }
  if (skipped.size() > kListedLines) lines << QStringLiteral("… та ще %1").arg(skipped.size() - kListedLines);
  return lines.join(QLatin1Char('\n'));
}

}  // namespace

UsersFileTransfer::UsersFileTransfer(QWidget* parent) : parent_(parent) {}

std::optional<QString> UsersFileTransfer::exportRows(const QString& imei, const Mapping& rows) const {
  const QString folder = lastFolder().value_or(exportFolder(programFolder()));
  // The proposed name has no extension; the save dialog's default suffix adds it, giving
  // "{IMEI}_users.txt".
  const QString proposed = QDir(folder).filePath(imei + QStringLiteral("_users"));
  const QString file = chooseFile(QFileDialog::AcceptSave, QStringLiteral("Зберегти файл"), proposed);
  if (file.isEmpty()) return std::nullopt;
  try {
    users_file::write(filePath(file), rows);
  } catch (const users_file::UsersFileError& error) {
    warnOperator(parent_, kWarningTitle,
                 QStringLiteral("Не вдалося записати файл %1:\n%2").arg(shown(file), error.what()));
    return std::nullopt;
  }
  return QStringLiteral("Експортовано користувачів у файл %1: %2").arg(shown(file)).arg(rows.size());
}

std::optional<UsersFileTransfer::Imported> UsersFileTransfer::importRows() const {
  if (!askOperator(parent_, kWarningTitle,
                   QStringLiteral("При імпортованні поточні користувачі будуть замінені новими. Імпортувати?"),
                   QStringLiteral("Імпортувати"), QStringLiteral("Скасувати"))) {
    return std::nullopt;
  }
  // The dialog starts in a folder here, whereas the export passes a folder with a file name.
  const QString file =
      chooseFile(QFileDialog::AcceptOpen, QStringLiteral("Open file"), lastFolder().value_or(programFolder()));
  if (file.isEmpty()) return std::nullopt;
  QFile input(file);
  try {
    // A failed open is thrown as the codec's own error, so the one handler below warns about
    // unreadable files and texts that are not CSV alike.
    if (!input.open(QIODevice::ReadOnly)) throw users_file::UsersFileError(utf8(input.errorString()));
    const QByteArray text = input.readAll();
    // The view only borrows the bytes of text, which stay alive until the check has returned its
    // own result. The explicit size keeps a zero byte from ending the text early.
    return Imported{file, checkUsersFile(std::string_view(text.constData(), static_cast<std::size_t>(text.size())))};
  } catch (const users_file::UsersFileError& error) {
    warnOperator(parent_, kWarningTitle,
                 QStringLiteral("Не вдалося прочитати файл %1:\n%2").arg(shown(file), error.what()));
    return std::nullopt;
  }
}

bool UsersFileTransfer::confirmImport(const QString& imei, const Imported& imported) const {
  QString question = QStringLiteral("Замінити список користувачів пристрою %1 користувачами з файлу (%2)?")
                         .arg(imei)
                         .arg(imported.content.users.size());
  // The skipped lines go above the question, so the operator reads what will be lost before
  // agreeing.
  if (!imported.content.skipped.isEmpty()) question = skippedList(imported.content.skipped) + "\n\n" + question;
  return askOperator(parent_, QStringLiteral("Імпорт користувачів"), question, QStringLiteral("Замінити"),
                     QStringLiteral("Скасувати"));
}

QString UsersFileTransfer::exportFolder(const QString& programFolder) {
  const QFileInfo gui(QDir(programFolder).filePath(QStringLiteral("GUI")));
  // A program folder without a GUI folder, or with one that cannot be written, leads on to the
  // documents folder.
  if (gui.isDir() && gui.isWritable()) return gui.absoluteFilePath();
  const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  return QFileInfo(documents).isDir() ? documents : QDir::homePath();
}

// Reports the sending only: the counts come from the check made before it, not from an answer of
// the service.
QString UsersFileTransfer::importedMessage(const Imported& imported) {
  return QStringLiteral("Файл %1 надіслано на імпорт: користувачів %2, пропущено рядків %3")
      .arg(shown(imported.file))
      .arg(imported.content.users.size())
      .arg(imported.content.skipped.size());
}

QString UsersFileTransfer::chooseFile(QFileDialog::AcceptMode mode, const QString& title, const QString& start) const {
  QFileDialog dialog(parent_, title, start, QStringLiteral("Text files (*.txt)"));
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setAcceptMode(mode);
  if (mode == QFileDialog::AcceptSave) {
    // Adds ".txt" to a name typed without an extension.
    dialog.setDefaultSuffix(QStringLiteral("txt"));
  } else {
    dialog.setFileMode(QFileDialog::ExistingFile);
  }
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
  const QString file = dialog.selectedFiles().constFirst();
  // Saved as soon as a file is chosen, so the next dialog starts there even if reading or writing
  // this file then fails.
  QSettings(kSettingsOrganisation, kSettingsApplication).setValue(kFolderKey, QFileInfo(file).absolutePath());
  return file;
}

}  // namespace kestrin::console
