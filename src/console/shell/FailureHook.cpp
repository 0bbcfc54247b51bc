// The console's failure hook.
#include "console/shell/FailureHook.hpp"

#include <QCoreApplication>
#include <QMetaObject>

#include "common/Logging.hpp"

namespace kestrin::console {

// Logs the failure, then queues the quit, so it runs from the application's event loop and not
// inside the failing handler. Without an application object it only logs.
void reportFailure(std::exception_ptr failure) {
  const auto log = logging::get("KestrinGUI");
  SPDLOG_LOGGER_ERROR(log, "error caught!:\n{}", logging::trace(failure));
  if (QCoreApplication* app = QCoreApplication::instance()) {
    QMetaObject::invokeMethod(app, &QCoreApplication::quit, Qt::QueuedConnection);
  }
}

}  // namespace kestrin::console
