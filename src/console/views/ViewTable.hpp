// The table of a view, with what every view's table does: whole rows selected one at a time, no editing, Escape
// on its page clears the selection, and a right click outside a row clears it too.
#pragma once
#include <QList>
#include <QTableView>

class QAction;

namespace kestrin::console {

class JsonRowsModel;

class ViewTable : public QTableView {
  Q_OBJECT
 public:
  // A table on `page`: alternating row colours, whole rows selected one at a time, no editing, no automatic
  // scrolling, horizontal scrolling by pixels, no row titles. Escape pressed anywhere on the page (and not used
  // by the widget that had it) clears the selection and takes the focus from the table.
  explicit ViewTable(QWidget* page);

  // The actions of the menu that a right click on a row opens (the press has selected that row); none: no menu.
  void setRowActions(QList<QAction*> actions);

  // Hides the model's hidden columns and gives the others their designed widths, each widened to fit its title.
  void showColumns(const JsonRowsModel& model);

 protected:
  // A selected row that goes away takes the selection with it: the selection never jumps to a neighbouring row,
  // so an action cannot fall on another item than the one chosen.
  void rowsAboutToBeRemoved(const QModelIndex& parent, int start, int end) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  // Outside a row the selection is cleared and no menu opens.
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  QList<QAction*> rowActions_;
};

}  // namespace kestrin::console
