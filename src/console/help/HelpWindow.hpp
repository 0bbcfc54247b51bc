// The help window: the console's user manual from the Qt help collection beside the executable.
#pragma once
#include <QWidget>

namespace kestrin::console {

class HelpWindow : public QWidget {
  Q_OBJECT
 public:
  // A free-standing top-level window, ready to be shown.
  HelpWindow();
};

}  // namespace kestrin::console
