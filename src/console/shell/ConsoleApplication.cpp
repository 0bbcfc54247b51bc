// The console's application object.
#include "console/shell/ConsoleApplication.hpp"

#include "console/shell/AccessibleNames.hpp"
#include "console/shell/FailureHook.hpp"

namespace kestrin::console {

ConsoleApplication::ConsoleApplication(int& argc, char** argv) : QApplication(argc, argv) {
  setApplicationName(QStringLiteral("Kestrin"));
  AccessibleNames::install();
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
