// Questions and warnings of the views and their dialogs, all in the console's message box.
#pragma once
#include <QString>

class QWidget;

namespace kestrin::console {

// A warning-icon question; true only when the `yes` button was clicked (closing the box counts as `no`).
bool askOperator(QWidget* parent, const QString& title, const QString& text, const QString& yes, const QString& no);
// A warning with one "Ok" button.
void warnOperator(QWidget* parent, const QString& title, const QString& text);

}  // namespace kestrin::console
