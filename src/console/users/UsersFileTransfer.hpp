// The users view's export and import dialogs: the file choice (starting in the folder used last), the shared users
// file codec, the check of each line before an import, and the boxes and status lines that tell the operator what
// happened.
#pragma once
#include <optional>

#include <QFileDialog>
#include <QString>

#include "console/Mapping.hpp"
#include "console/users/UsersFileCheck.hpp"

namespace kestrin::console {

class UsersFileTransfer {
 public:
  // What an import read: the chosen file, its users and the lines left out.
  struct Imported {
    QString file;
    CheckedUsers content;
  };

  // The dialogs open over `parent`.
  explicit UsersFileTransfer(QWidget* parent);

  // Asks for a file name ("{IMEI}_users" in the folder used last, else the export folder) and writes the rows
  // there, in the order given: the status line's report, or nothing when the operator stopped. A file that cannot
  // be written gets a warning box naming it and the reason.
  std::optional<QString> exportRows(const QString& imei, const Mapping& rows) const;
  // Asks whether to replace the device's users, then for the file (starting in the folder used last, else the
  // program folder), and checks its lines. Nothing when the operator stopped, or when the file could not be read
  // (after a warning box naming it and the reason).
  std::optional<Imported> importRows() const;
  // Lists the lines that will be skipped, with their numbers and reasons, and asks to replace the device's list
  // with the users read; true when the operator agreed.
  bool confirmImport(const QString& imei, const Imported& imported) const;

  // The folder the export proposes the first time: GUI in the program folder when that is a folder that can be
  // written, else the user's documents folder (the home folder where there is none).
  static QString exportFolder(const QString& programFolder);
  // The status line's report of an import that was sent.
  static QString importedMessage(const Imported& imported);

 private:
  // The file chosen in Qt's own file dialog (never the platform's, so that it behaves alike everywhere); empty
  // when none was chosen. The chosen file's folder is kept in the console's settings for the next dialog.
  QString chooseFile(QFileDialog::AcceptMode mode, const QString& title, const QString& start) const;

  QWidget* parent_;
};

}  // namespace kestrin::console
