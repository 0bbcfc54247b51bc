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
#include "console/views/ViewWidgets.hpp"

namespace kestrin::console {

EventLogWindow::EventLogWindow(QWidget* parent)
    : QWidget(parent),
      beckButtonClickAction(
          makeAction(this, QStringLiteral("arrow-left"), QStringLiteral("Назад"), QStringLiteral("Назад"))),
      clearLogAction(makeAction(this, QStringLiteral("trash"), QStringLiteral("Очистити журнал"),
                                QStringLiteral("Очистити журнал подій"))),
      nameLabel_(makeNameLabel(this)),
      imeiLabel_(makeImeiLabel(this)),
      model_(new EventsTableModel(this)),
      proxy_(new QSortFilterProxyModel(this)),
      table_(new QTableView) {
  setWindowIcon(QIcon(QStringLiteral(":/img/barrier_gate256.ico")));
  connect(clearLogAction, &QAction::triggered, this, &EventLogWindow::clearLog);

  proxy_->setSourceModel(model_);
  proxy_->setSortRole(EventsTableModel::SortRole);
  table_->setObjectName(QStringLiteral("eventsTable"));
  table_->setModel(proxy_);
  setupTable(table_);
  table_->horizontalHeader()->setStretchLastSection(true);
  table_->setSortingEnabled(true);
  table_->sortByColumn(0, Qt::AscendingOrder);

  layOutView(this, buildTopBar(), table_);
  showDevice();
}

QWidget* EventLogWindow::buildTopBar() {
  QFrame* bar = makeTopBar(this);
  auto* labels = new QVBoxLayout;
  labels->setSpacing(0);
  labels->addWidget(nameLabel_);
  labels->addWidget(imeiLabel_);
  auto* layout = new QHBoxLayout(bar);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(makeBarButton(bar, beckButtonClickAction, QStringLiteral("backButton")));
  layout->addLayout(labels, 1);
  layout->addWidget(makeBarButton(bar, clearLogAction, QStringLiteral("clearButton")));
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
