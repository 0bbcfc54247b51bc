// Accessible names for icon-only buttons.
#include "console/shell/AccessibleNames.hpp"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QEvent>

namespace kestrin::console {

// Names buttons that have no text after their tooltips. The application is both the filter's
// parent, which deletes it, and the object it is installed on, so eventFilter() sees the events of
// the widgets without registering each button.
void AccessibleNames::install() {
  QCoreApplication* app = QCoreApplication::instance();
  app->installEventFilter(new AccessibleNames(app));
}

bool AccessibleNames::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Polish || event->type() == QEvent::ToolTipChange) {
    auto* button = qobject_cast<QAbstractButton*>(watched);
    const bool named = button != nullptr && (!button->text().isEmpty() || !button->accessibleName().isEmpty());
    if (button != nullptr && !named && !button->toolTip().isEmpty()) button->setAccessibleName(button->toolTip());
  }
  // The event is only observed: the base class returns false, so the button still receives it.
  return QObject::eventFilter(watched, event);
}

}  // namespace kestrin::console
