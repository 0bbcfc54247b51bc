// The help page viewer: a text browser that reads qthelp:// pages, style sheets and images through the help engine.
#pragma once
#include <QTextBrowser>

class QHelpEngine;

namespace kestrin::console {

class HelpBrowser : public QTextBrowser {
  Q_OBJECT
 public:
  explicit HelpBrowser(QHelpEngine* helpEngine, QWidget* parent = nullptr);

  QVariant loadResource(int type, const QUrl& name) override;

 private:
  QHelpEngine* helpEngine_;
};

}  // namespace kestrin::console
