// The help page viewer.
#include "console/help/HelpBrowser.hpp"

#include <QHelpEngine>

namespace kestrin::console {

// Serves qthelp URLs from the help engine's file data and leaves other schemes to QTextBrowser;
// the engine is borrowed and must outlive the browser.
HelpBrowser::HelpBrowser(QHelpEngine* helpEngine, QWidget* parent)
    : QTextBrowser(parent), helpEngine_(helpEngine) {}

QVariant HelpBrowser::loadResource(int type, const QUrl& name) {
  if (name.scheme() == QLatin1String("qthelp")) return QVariant(helpEngine_->fileData(name));
  return QTextBrowser::loadResource(type, name);
}

}  // namespace kestrin::console
