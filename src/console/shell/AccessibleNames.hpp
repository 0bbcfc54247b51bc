// Accessible names for icon-only buttons: such a button is announced by its tooltip text.
#pragma once
#include <QObject>

namespace kestrin::console {

// An application-wide event filter: when a button without text is polished or its tooltip changes, and it has no
// accessible name of its own, its tooltip becomes its accessible name.
class AccessibleNames : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;

  // Installs one filter on the application (call once, after the application object exists).
  static void install();

  bool eventFilter(QObject* watched, QEvent* event) override;
};

}  // namespace kestrin::console
