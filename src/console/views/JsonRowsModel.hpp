// The base of the console's table models: the rows of a JSON array as the service sends them, under a table of
// columns that the model itself owns (so a table shows its headers with no rows at all).
#pragma once
#include <vector>

#include <QAbstractTableModel>
#include <QString>

#include "console/Mapping.hpp"

namespace kestrin::console {

class JsonRowsModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  // One column of a view, by position in a row.
  struct ColumnLook {
    QString header;               // the title; empty: Qt's section number (hidden columns have no title)
    Qt::Alignment alignment = {};  // none: the view's default
    int width = 0;                 // the designed width in pixels (widened to fit the title); 0: the view decides
    bool hidden = false;           // held in the rows, never shown
  };

  int rowCount(const QModelIndex& parent = {}) const override;
  // The size of the column table, whatever the rows hold: values beyond it are not shown, missing ones are empty.
  int columnCount(const QModelIndex& parent = {}) const override;
  // The alignment comes from the column table, the grey text of stale rows from the model; every other role from
  // cellData().
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

  // Replaces the rows with those of a JSON array (anything else gives no rows), announced as Qt's views expect:
  // rows past the new count removed or new ones appended, then dataChanged for the rows whose values changed.
  // Rows keep their positions, so a selection and the scroll position stay where they were.
  void setRows(const Mapping& rows);
  // One row replaced (announced only when its values changed), one appended at the end, one removed.
  void setRow(int row, const Mapping& values);
  void appendRow(const Mapping& values);
  void removeRowAt(int row);
  // Marks the rows as stale, shown in grey, until the next setRows or setFresh (the connection to the service was
  // lost).
  void setStale();
  // Shows the rows in their own colours again: a fresh answer came.
  void setFresh();
  bool isStale() const { return stale_; }
  // The rows exactly as received.
  const Mapping& rows() const { return rows_; }
  // The value of a cell as received (a number, a text or null); null outside the rows or past a short row.
  const Mapping& cell(int row, int column) const;

  const std::vector<ColumnLook>& columns() const { return columns_; }

 protected:
  JsonRowsModel(std::vector<ColumnLook> columns, QObject* parent);

  // A cell's data for any role but the alignment, from the held values; the index is valid.
  virtual QVariant cellData(int row, int column, int role) const = 0;

 private:
  void announceChangedRows(const Mapping& before);
  void announceEveryRow(int role);

  std::vector<ColumnLook> columns_;
  Mapping rows_ = Mapping::array();
  bool stale_ = false;
};

}  // namespace kestrin::console
