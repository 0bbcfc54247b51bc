// Qt's own texts in Ukrainian: the buttons of standard dialogs, the file dialog, the help search.
#pragma once

class QCoreApplication;

namespace kestrin::console {

// Installs Qt's Ukrainian catalogues (qtbase_uk.qm and qt_help_uk.qm from Qt's translations folder) on `app`;
// a catalogue that is not installed leaves Qt's English texts.
void installQtTranslations(QCoreApplication& app);

}  // namespace kestrin::console
