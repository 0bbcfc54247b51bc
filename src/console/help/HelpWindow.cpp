// The help window.
#include "console/help/HelpWindow.hpp"

namespace kestrin::console {

HelpWindow::HelpWindow() { setWindowTitle(QStringLiteral("Довідка")); }

}  // namespace kestrin::console
