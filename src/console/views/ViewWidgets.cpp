// The building blocks the console's views share.
#include "console/views/ViewWidgets.hpp"

#include <QVBoxLayout>

namespace kestrin::console {

// Builds the widgets that give the views a common look: icons from compiled-in resources, actions,
// a styled bar with its buttons and search field, device labels and the page layout. Widgets and
// actions are created under the parent passed in, which then owns them. The bar's style sheet also
// reaches the buttons and fields placed inside it, so they carry little styling of their own.
QIcon svgIcon(const QString& name) { return QIcon(QStringLiteral(":/img/svg/%1.svg").arg(name)); }

QAction* makeAction(QObject* parent, const QString& icon, const QString& text, const QString& tip) {
  auto* action = new QAction(svgIcon(icon), text, parent);
  action->setStatusTip(tip);
  // Without a tip the tool tip falls back to the text, while the status tip stays empty.
  action->setToolTip(tip.isEmpty() ? text : tip);
  return action;
}

QFrame* makeTopBar(QWidget* parent) {
  auto* bar = new QFrame(parent);
  bar->setObjectName(QStringLiteral("topBar"));
  bar->setFixedHeight(50);
  // The background rule names the bar by its object name, so child widgets do not take the colour;
  // the other rules apply by type to the children.
  bar->setStyleSheet(QStringLiteral(
      "#topBar { background-color: #b59cff; }"
      "QToolButton { border: none; background-color: transparent; }"
      "QToolButton:hover { background-color: white; }"
      "QLineEdit { border: 1px solid #808080; border-radius: 5px; background-color: white; }"));
  return bar;
}

namespace {

QToolButton* makeIconButton(QWidget* parent, const QString& objectName) {
  auto* button = new QToolButton(parent);
  button->setObjectName(objectName);
  // A 30 px icon in a 50 px square leaves 10 px on each side, and the square fills the bar's
  // height.
  button->setIconSize(QSize(30, 30));
  button->setFixedSize(50, 50);
  button->setToolButtonStyle(Qt::ToolButtonIconOnly);
  button->setAutoRaise(true);
  return button;
}

}  // namespace

QToolButton* makeBarButton(QWidget* parent, const QString& icon, const QString& toolTip, const QString& objectName) {
  QToolButton* button = makeIconButton(parent, objectName);
  button->setIcon(svgIcon(icon));
  button->setToolTip(toolTip);
  button->setAccessibleName(toolTip);
  return button;
}

QToolButton* makeBarButton(QWidget* parent, QAction* action, const QString& objectName) {
  QToolButton* button = makeIconButton(parent, objectName);
  // The button follows the action's icon, tool tip and enabled state from here on. The accessible
  // name below is copied once and does not follow later changes.
  button->setDefaultAction(action);
  button->setAccessibleName(action->toolTip());
  return button;
}

QLineEdit* makeSearchField(QWidget* parent) {
  auto* search = new QLineEdit(parent);
  search->setPlaceholderText(QStringLiteral("Пошук"));
  search->setFixedHeight(30);
  search->setTextMargins(10, 0, 10, 0);
  return search;
}

namespace {

QLabel* makeDeviceLabel(QWidget* parent, const QString& objectName) {
  auto* label = new QLabel(parent);
  label->setObjectName(objectName);
  // Plain text keeps a name that contains markup from being rendered as rich text.
  label->setTextFormat(Qt::PlainText);
  label->setTextInteractionFlags(Qt::TextSelectableByMouse);
  return label;
}

}  // namespace

QLabel* makeNameLabel(QWidget* parent) {
  QLabel* label = makeDeviceLabel(parent, QStringLiteral("nameLabel"));
  label->setStyleSheet(QStringLiteral("QLabel { font-weight: bold; color: black; font-size: 15px; }"));
  return label;
}

QLabel* makeImeiLabel(QWidget* parent) { return makeDeviceLabel(parent, QStringLiteral("imeiLabel")); }

void layOutView(QWidget* view, QWidget* topBar, QTableView* table) {
  auto* layout = new QVBoxLayout(view);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  // The bar's fixed height leaves the rest of the page to the table, which grows with the window.
  layout->addWidget(topBar);
  layout->addWidget(table);
}

}  // namespace kestrin::console
