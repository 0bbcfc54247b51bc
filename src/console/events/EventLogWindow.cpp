// The events view.
#include "console/events/EventLogWindow.hpp"

#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIcon>
#include <QLabel>
#include <QSortFilterProxyModel>
#include <QToolButton>
#include <QVBoxLayout>

#include "console/Requests.hpp"
#include "console/dialogs/OperatorQuestion.hpp"
#include "console/events/EventsTableModel.hpp"
#include "console/views/ViewTable.hpp"
#include "console/views/ViewWidgets.hpp"

namespace kestrin::console {

// Shows the event log of one device at a time and lets the operator ask for it to be cleared.
// setup chooses the device and updateModel supplies its rows; the two are independent, so rows of
// the previous device stay visible until reset or the next updateModel. Rows pass from model_
// through a sorting proxy to the table, and clearing leaves the window only as a request.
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
      table_(new ViewTable(this)) {
  setWindowIcon(QIcon(QStringLiteral(":/img/barrier_gate256.ico")));
  connect(clearLogAction, &QAction::triggered, this, &EventLogWindow::clearLog);

  proxy_->setSourceModel(model_);
  // Sorting compares the values the model returns for this role instead of the displayed text,
  // which is the proxy's default.
  proxy_->setSortRole(EventsTableModel::SortRole);
  table_->setObjectName(QStringLiteral("eventsTable"));
  table_->setModel(proxy_);
  table_->horizontalHeader()->setStretchLastSection(true);
  table_->setSortingEnabled(true);
  table_->sortByColumn(0, Qt::AscendingOrder);
  table_->showColumns(*model_);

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

void EventLogWindow::setup(const QString& imei, const QString& name, const QString& /*logPath*/) {
  imei_ = imei;
  name_ = name;
  showDevice();
}

// Clears both the device and its rows; setup alone would change only the labels and leave the old
// events in the table.
void EventLogWindow::reset() {
  setup({}, {});
  model_->setRows(Mapping::array());
}

void EventLogWindow::showDevice() {
  nameLabel_->setText(QStringLiteral("Журнал подій пристрою %1").arg(name_.isEmpty() ? imei_ : name_));
  imeiLabel_->setText(QStringLiteral("IMEI: %1").arg(imei_));
}

void EventLogWindow::updateModel(const Mapping& rows) {
  const QHeaderView* header = table_->horizontalHeader();
  // Must be read before setRows replaces the rows. If the operator sorted by column 2 descending,
  // a refresh keeps that order; if the table was empty, the new rows start at column 0 ascending.
  // An empty answer therefore also drops the chosen order for the answer after it.
  const bool hadRows = model_->rowCount() > 0;
  const int column = hadRows ? header->sortIndicatorSection() : 0;
  const Qt::SortOrder order = hadRows ? header->sortIndicatorOrder() : Qt::AscendingOrder;
  model_->setRows(rows);
  table_->showColumns(*model_);
  table_->sortByColumn(column, order);
}

// Confirming only sends the request for imei_. The rows stay on screen until updateModel or reset
// replaces them.
void EventLogWindow::clearLog() {
  if (askOperator(this, QStringLiteral("Очистити журнал подій"),
                  QStringLiteral("Ви впевнені що бажаєте очистити журнал подій \nпристрою '%1'?").arg(imei_),
                  QStringLiteral("Так"), QStringLiteral("Скасувати"))) {
    emit sendDataSignal(requests::deviceAction(imei_, "delete_events"));
  }
}

}  // namespace kestrin::console
