// The building blocks the console's views share: icons, actions, the top bar and its buttons, the table settings.
#pragma once
#include <QAction>
#include <QFrame>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QTableView>
#include <QToolButton>

namespace kestrin::console {

// The compiled-in icon ":/img/svg/{name}.svg".
QIcon svgIcon(const QString& name);

// An action with its icon, text, status tip and tool tip (the tool tip is the text when there is no tip).
QAction* makeAction(QObject* parent, const QString& icon, const QString& text, const QString& tip);

// The 50 px bar at the top of a view: background #b59cff, flat buttons that turn white under the pointer, and
// search fields with rounded corners.
QFrame* makeTopBar(QWidget* parent);

// A 50 x 50 icon-only button of the top bar; its tool tip is also its accessible name.
QToolButton* makeBarButton(QWidget* parent, const QString& icon, const QString& toolTip, const QString& objectName);
// The same, showing and triggering the action (its icon and tool tip).
QToolButton* makeBarButton(QWidget* parent, QAction* action, const QString& objectName);

// The search field of a top bar: placeholder "Пошук", 30 px high, inner margins of 10 px left and right.
QLineEdit* makeSearchField(QWidget* parent);

// The bold 15 px name line and the IMEI line of a device, both selectable with the mouse, shown as plain text.
QLabel* makeNameLabel(QWidget* parent);
QLabel* makeImeiLabel(QWidget* parent);

// A view's page: its top bar above its table, without margins.
void layOutView(QWidget* view, QWidget* topBar, QTableView* table);

}  // namespace kestrin::console
