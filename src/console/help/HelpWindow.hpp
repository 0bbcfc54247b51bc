// The help window: the console's user manual from the Qt help collection beside the executable.
#pragma once
#include <QString>
#include <QWidget>

class QHelpEngine;

namespace kestrin::console {

class HelpBrowser;
class HelpSearchTab;

class HelpWindow : public QWidget {
  Q_OBJECT
 public:
  // A free-standing top-level window over ROOT_DIR/help/KestrinHelp.qhc, ready to be shown: contents, index and
  // full-text search beside the page; Escape closes it.
  HelpWindow();
  // The same over another collection file. A missing or unreadable collection gives empty tabs and no page.
  explicit HelpWindow(const QString& collectionFile);

  // Opens the console's help window, closing the one opened before: one help window at a time, free-standing,
  // disposed of when it closes.
  static HelpWindow* showOne();
  // The help window showOne() opened, while it is open.
  static HelpWindow* current();

  // The page the manual opens on.
  static const QUrl& startPage();

  QHelpEngine* helpEngine() const { return helpEngine_; }
  HelpBrowser* browser() const { return browser_; }
  HelpSearchTab* searchTab() const { return searchTab_; }

 private:
  QHelpEngine* helpEngine_;
  HelpBrowser* browser_;
  HelpSearchTab* searchTab_;
};

}  // namespace kestrin::console
