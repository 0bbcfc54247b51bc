// Where the console keeps its own settings of the machine user (QSettings): the folder of the users file, the
// operator name of the last login.
#pragma once
#include <QString>

namespace kestrin::console {

inline const QString kSettingsOrganisation = QStringLiteral("Kestrin");
inline const QString kSettingsApplication = QStringLiteral("KestrinGUI");

}  // namespace kestrin::console
