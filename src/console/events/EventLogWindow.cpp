// The events view.
#include "console/events/EventLogWindow.hpp"

#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QSortFilterProxyModel>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

#include "console/dialogs/MsgBoxBase.hpp"
#include "console/events/EventsTableModel.hpp"

namespace kestrin::console {
namespace {

// An icon-only command: its tool tip, status tip and accessible name are the same text.
QAction* makeAction(const QString& icon, const QString& text, const QString& tip, QObject* parent) {
  auto* action = new QAction(QIcon(QStringLiteral(":/img/svg/%1.svg").arg(icon)), text, parent);
  action->setToolTip(tip);
  action->setStatusTip(tip);
  return action;
}

QToolButton* makeButton(QAction* action, const QString& objectName) {
  auto* button = new QToolButton;
  button->setObjectName(objectName);
  button->setDefaultAction(action);
  button->setAccessibleName(action->toolTip());
  button->setFixedSize(50, 50);
  button->setIconSize(QSize(30, 30));
  button->setAutoRaise(true);
  return button;
}

QLabel* makeLabel(const QString& objectName, const QString& style) {
  auto* label = new QLabel;
  label->setObjectName(objectName);
  label->setTextFormat(Qt::PlainText);
  label->setTextInteractionFlags(Qt::TextSelectableByMouse);
  label->setStyleSheet(style);
  return label;
}

}  // namespace

EventLogWindow::EventLogWindow(QWidget* parent)
    : QWidget(parent),
      beckButtonClickAction(
          makeAction(QStringLiteral("arrow-left"), QStringLiteral("Назад"), QStringLiteral("Назад"), this)),
      clearLogAction(makeAction(QStringLiteral("trash"), QStringLiteral("Очистити журнал"),
                                QStringLiteral("Очистити журнал подій"), this)),
      nameLabel_(
          makeLabel(QStringLiteral("nameLabel"), QStringLiteral("font-weight: bold; font-size: 15px; color: black;"))),
      imeiLabel_(makeLabel(QStringLiteral("imeiLabel"), {})),
      model_(new EventsTableModel(this)),
      proxy_(new QSortFilterProxyModel(this)),
      table_(new QTableView) {
  setWindowIcon(QIcon(QStringLiteral(":/img/barrier_gate256.ico")));
  connect(clearLogAction, &QAction::triggered, this, &EventLogWindow::clearLog);

  proxy_->setSourceModel(model_);
  proxy_->setSortRole(EventsTableModel::SortRole);
  table_->setObjectName(QStringLiteral("eventsTable"));
  table_->setModel(proxy_);
  table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table_->setAlternatingRowColors(true);
  table_->setSelectionBehavior(QAbstractItemView::SelectRows);
  table_->setSelectionMode(QAbstractItemView::SingleSelection);
  table_->setAutoScroll(false);
  table_->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
  table_->horizontalHeader()->setStretchLastSection(true);
  table_->setSortingEnabled(true);
  table_->sortByColumn(0, Qt::AscendingOrder);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(makeTopBar());
  layout->addWidget(table_);
  showDevice();
}

QWidget* EventLogWindow::makeTopBar() {
  auto* bar = new QFrame;
  bar->setObjectName(QStringLiteral("topBar"));
  bar->setFixedHeight(50);
  bar->setStyleSheet(QStringLiteral("QFrame#topBar { background-color: #b59cff; }"));
  auto* labels = new QVBoxLayout;
  labels->setSpacing(0);
  labels->addWidget(nameLabel_);
  labels->addWidget(imeiLabel_);
  auto* layout = new QHBoxLayout(bar);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(makeButton(beckButtonClickAction, QStringLiteral("backButton")));
  layout->addLayout(labels, 1);
  layout->addWidget(makeButton(clearLogAction, QStringLiteral("clearButton")));
  return bar;
}

void EventLogWindow::setup(const QString& imei, const QString& name, const QString& logPath) {
  imei_ = imei;
  name_ = name;
  logPath_ = logPath;
  showDevice();
}

void EventLogWindow::reset() {
  setup({}, {}, {});
  model_->setRows(Mapping::array());
}

void EventLogWindow::showDevice() {
  nameLabel_->setText(QStringLiteral("Журнал подій пристрою %1").arg(name_.isEmpty() ? imei_ : name_));
  imeiLabel_->setText(QStringLiteral("IMEI: %1").arg(imei_));
}

void EventLogWindow::updateModel(const Mapping& rows) {
  const QHeaderView* header = table_->horizontalHeader();
  const bool hadRows = model_->rowCount() > 0;
  const int column = hadRows ? header->sortIndicatorSection() : 0;
  const Qt::SortOrder order = hadRows ? header->sortIndicatorOrder() : Qt::AscendingOrder;
  model_->setRows(rows);
  setColumnWidths();
  table_->sortByColumn(column, order);
}

void EventLogWindow::setColumnWidths() {
  table_->setColumnWidth(0, 20);
  table_->setColumnWidth(1, 150);
  table_->setColumnWidth(2, 100);
}

void EventLogWindow::clearLog() {
  auto* box =
      new MsgBoxBase(QMessageBox::Warning, QStringLiteral(":/img/favicon.ico"), QStringLiteral("Очистити журнал подій"),
                     QStringLiteral("Ви впевнені що бажаєте очистити журнал подій \nпристрою '%1'?").arg(imei_),
                     QStringLiteral("Так"), QStringLiteral("Скасувати"));
  box->setWindowModality(Qt::ApplicationModal);
  box->exec();
  if (box->accepted())
    emit sendDataSignal(Mapping{{"path", utf8(QStringLiteral("devices/%1/delete_events").arg(imei_))}});
}

void EventLogWindow::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    table_->clearSelection();
    table_->clearFocus();
  }
  QWidget::keyPressEvent(event);
}

}  // namespace kestrin::console
