// The console's application object.
#include "console/shell/ConsoleApplication.hpp"

#include "console/shell/AccessibleNames.hpp"
#include "console/shell/FailureHook.hpp"
#include "console/shell/QtTranslations.hpp"

namespace kestrin::console {

ConsoleApplication::ConsoleApplication(int& argc, char** argv) : QApplication(argc, argv) {
  setApplicationName(QStringLiteral("Kestrin"));
  // Desktops match the windows to the installed menu entry (kestrin.desktop) and its icon by this name.
  setDesktopFileName(QStringLiteral("kestrin"));
  AccessibleNames::install();
  installQtTranslations(*this);
}

bool ConsoleApplication::notify(QObject* receiver, QEvent* event) {
  try {
    return QApplication::notify(receiver, event);
  } catch (...) {
    reportFailure(std::current_exception());
    return false;
  }
}

}  // namespace kestrin::console
