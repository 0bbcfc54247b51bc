// The table of a view.
#include "console/views/ViewTable.hpp"

#include <algorithm>

#include <QContextMenuEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>

#include "console/views/JsonRowsModel.hpp"

namespace kestrin::console {

// Sets up a single-selection, read-only table that also listens to its page's key presses.
// Selection is the state the handlers share: Escape, a right click outside the rows and removal of
// the current row each clear it. The row menu is built from the stored actions at every right
// click.
ViewTable::ViewTable(QWidget* page) : QTableView(page) {
  setAlternatingRowColors(true);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setAutoScroll(false);
  setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
  verticalHeader()->hide();
  page->installEventFilter(this);
}

void ViewTable::setRowActions(QList<QAction*> actions) { rowActions_ = std::move(actions); }

void ViewTable::showColumns(const JsonRowsModel& model) {
  const std::vector<JsonRowsModel::ColumnLook>& columns = model.columns();
  for (int column = 0; column < static_cast<int>(columns.size()); ++column) {
    const JsonRowsModel::ColumnLook& look = columns[static_cast<std::size_t>(column)];
    setColumnHidden(column, look.hidden);
    // A designed width of 60 under a title needing 75 gives 75. The header has to hold the model's
    // sections already, so the model is set on the table first.
    if (look.width > 0) setColumnWidth(column, std::max(look.width, horizontalHeader()->sectionSizeHint(column)));
  }
}

void ViewTable::rowsAboutToBeRemoved(const QModelIndex& parent, int start, int end) {
  const QModelIndex current = currentIndex();
  // Done before the base class runs, because that would move the current index to a neighbouring
  // row. With row 4 current, removing 3 to 6 clears it, while removing 5 to 6 leaves it.
  if (current.isValid() && current.parent() == parent && current.row() >= start && current.row() <= end) {
    selectionModel()->clear();
  }
  QTableView::rowsAboutToBeRemoved(parent, start, end);
}

bool ViewTable::eventFilter(QObject* watched, QEvent* event) {
  if (watched == parent() && event->type() == QEvent::KeyPress &&
      static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
    clearSelection();
    clearFocus();
  }
  // Escape is passed on as well, so the page still gets the key after the selection is cleared.
  return QTableView::eventFilter(watched, event);
}

void ViewTable::contextMenuEvent(QContextMenuEvent* event) {
  if (!indexAt(event->pos()).isValid()) {
    clearSelection();
    return;
  }
  if (rowActions_.isEmpty()) return;
  QMenu menu(this);
  menu.setToolTipsVisible(true);  // a disabled action says why
  menu.addActions(rowActions_);
  menu.exec(event->globalPos());
}

}  // namespace kestrin::console
