// The users view's export and import dialogs: the file choice, the shared users file codec, and the warning when a
// file cannot be written or read.
#pragma once
#include <optional>

#include <QFileDialog>
#include <QString>

#include "common/UsersFile.hpp"
#include "console/Mapping.hpp"

namespace kestrin::console {

class UsersFileTransfer {
 public:
  // What an import read: the chosen file and its users.
  struct Imported {
    QString file;
    users_file::ReadResult content;
  };

  // The dialogs open over `parent`.
  explicit UsersFileTransfer(QWidget* parent);

  // Asks for a file name ("{IMEI}_users" in the export folder) and writes the rows there, in the order given.
  // A file that cannot be written gets a warning box naming it and the reason.
  void exportRows(const QString& imei, const Mapping& rows) const;
  // Asks whether to replace the device's users, then for the file, and reads it. Nothing when the operator
  // stopped, or when the file could not be read (after a warning box naming it and the reason).
  std::optional<Imported> importRows() const;

  // The folder the export proposes: GUI in the program folder when that is a folder that can be written,
  // else the user's documents folder (the home folder where there is none).
  static QString exportFolder(const QString& programFolder);
  // The status-line text for the lines of `file` that are not users.
  static QString skippedMessage(const QString& file, std::size_t skipped);

 private:
  // The file chosen in Qt's own file dialog (never the platform's, so that it behaves alike everywhere); empty
  // when none was chosen.
  QString chooseFile(QFileDialog::AcceptMode mode, const QString& title, const QString& start) const;

  QWidget* parent_;
};

}  // namespace kestrin::console
