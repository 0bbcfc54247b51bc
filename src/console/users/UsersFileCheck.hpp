// The check of a users file before an import: each line is read by the shared users-file codec and then checked
// as the user editor checks its fields, so that nothing the service could not push reaches a device's list.
#pragma once
#include <string_view>

#include <QList>
#include <QString>

#include "console/Mapping.hpp"

namespace kestrin::console {

struct SkippedLine {
  int line;        // 1 for the file's first line
  QString reason;  // why the line is not imported
};

struct CheckedUsers {
  Mapping users = Mapping::array();  // the user mappings to send, in file order
  QList<SkippedLine> skipped;        // the lines that are not, in file order; blank lines are neither
};

// Throws users_file::UsersFileError for a text that is not CSV.
CheckedUsers checkUsersFile(std::string_view text);

}  // namespace kestrin::console
