// KestrinGUI: the operator console's entry point.
#include <QDir>
#include <QLockFile>

#include "common/Locations.hpp"
#include "common/Logging.hpp"
#include "console/Mapping.hpp"
#include "console/Resources.hpp"
#include "console/shell/ConsoleApplication.hpp"
#include "console/shell/MainWindow.hpp"

int main(int argc, char** argv) {
  kestrin::init_locations();
  kestrin::logging::setup(kestrin::locations().GUI_LOG_FILE, spdlog::level::warn);

  // One console per machine user: a second one ends at once and shows nothing.
  QLockFile lock(QDir::tempPath() + QStringLiteral("/Kestrin.lock"));
  if (!lock.tryLock(100)) return -1;

  kestrin::console::ConsoleApplication app(argc, argv);
  kestrin::console::initResources();
  kestrin::console::registerMappingType();
  kestrin::console::MainWindow window;
  // A rejected first login has already closed the window, before the event loop ever ran.
  if (!window.isVisible()) return 0;
  return app.exec();
}
