// The base of the console's table models: rows held as received, updates announced row by row.
#include "console/views/JsonRowsModel.hpp"

#include <algorithm>
#include <utility>

#include <QColor>

namespace kestrin::console {
namespace {

// Keeps a JSON array of rows and presents it to Qt's views, with titles and alignment from a
// column table given at construction and the other cell data from the subclass's cellData(). A
// full update first brings the row count into line, then swaps in the new values and reports the
// runs that differ, while single-row edits announce themselves directly. A stale flag greys the
// text until it is lifted. Since cell() returns a reference, its null result has to be an object
// that outlives the call.
const Mapping kNoValue;
const Mapping kNoRows = Mapping::array();

}  // namespace

JsonRowsModel::JsonRowsModel(std::vector<ColumnLook> columns, QObject* parent)
    : QAbstractTableModel(parent), columns_(std::move(columns)) {}

// A valid parent is a cell, and cells of a table have no children, so Qt expects 0 for it.
int JsonRowsModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int JsonRowsModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(columns_.size());
}

const Mapping& JsonRowsModel::cell(int row, int column) const {
  if (row < 0 || row >= rowCount() || column < 0) return kNoValue;
  const Mapping& values = rows_[static_cast<std::size_t>(row)];
  if (!values.is_array() || column >= static_cast<int>(values.size())) return kNoValue;
  return values[static_cast<std::size_t>(column)];
}

QVariant JsonRowsModel::data(const QModelIndex& index, int role) const {
  // Past this check the column lies within columns_, so the lookup below needs no range test of
  // its own.
  if (!checkIndex(index, CheckIndexOption::IndexIsValid)) return {};
  if (role == Qt::TextAlignmentRole) {
    const Qt::Alignment alignment = columns_[static_cast<std::size_t>(index.column())].alignment;
    return alignment ? QVariant(static_cast<int>(alignment)) : QVariant();
  }
  // Tested before the subclass is asked, so grey overrides whatever text colour cellData() would
  // give.
  if (stale_ && role == Qt::ForegroundRole) return QColor(Qt::gray);
  return cellData(index.row(), index.column(), role);
}

QVariant JsonRowsModel::headerData(int section, Qt::Orientation orientation, int role) const {
  const bool titled = orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 &&
                      section < columnCount() && !columns_[static_cast<std::size_t>(section)].header.isEmpty();
  if (!titled) return QAbstractTableModel::headerData(section, orientation, role);
  return columns_[static_cast<std::size_t>(section)].header;
}

void JsonRowsModel::setRows(const Mapping& rows) {
  const Mapping& received = rows.is_array() ? rows : kNoRows;
  const int oldCount = rowCount();
  const int newCount = static_cast<int>(received.size());
  // With 5 rows held and 3 received, rows 3 to 4 are removed; with 3 held and 5 received, rows 3
  // to 4 are inserted. Qt needs the begin call before the data changes and the end call after it.
  if (newCount < oldCount) {
    beginRemoveRows({}, newCount, oldCount - 1);
    rows_.erase(rows_.begin() + newCount, rows_.end());
    endRemoveRows();
  } else if (newCount > oldCount) {
    beginInsertRows({}, oldCount, newCount - 1);
    rows_.insert(rows_.end(), received.begin() + oldCount, received.end());
    endInsertRows();
  }
  // The counts agree by now, so this changes values only. Rows just appended already equal the
  // received ones and are not announced again.
  const Mapping before = std::exchange(rows_, received);
  announceChangedRows(before);
  setFresh();
}

void JsonRowsModel::setRow(int row, const Mapping& values) {
  if (row < 0 || row >= rowCount()) return;
  Mapping& held = rows_[static_cast<std::size_t>(row)];
  if (held == values) return;
  held = values;
  emit dataChanged(index(row, 0), index(row, columnCount() - 1));
}

void JsonRowsModel::appendRow(const Mapping& values) {
  // First and last are both the old count, the position the new row is about to take.
  beginInsertRows({}, rowCount(), rowCount());
  rows_.push_back(values);
  endInsertRows();
}

void JsonRowsModel::removeRowAt(int row) {
  if (row < 0 || row >= rowCount()) return;
  beginRemoveRows({}, row, row);
  rows_.erase(rows_.begin() + row);
  endRemoveRows();
}

void JsonRowsModel::setStale() {
  // The exchange yields the previous flag, so a repeated call sends no further repaint.
  if (std::exchange(stale_, true)) return;
  announceEveryRow(Qt::ForegroundRole);
}

void JsonRowsModel::setFresh() {
  if (std::exchange(stale_, false)) announceEveryRow(Qt::ForegroundRole);
}

void JsonRowsModel::announceEveryRow(int role) {
  if (rowCount() > 0) emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1), {role});
}

// One dataChanged for each run of neighbouring rows whose values changed. A whole row is announced, since a
// shown cell may derive from a hidden one.
void JsonRowsModel::announceChangedRows(const Mapping& before) {
  const int kept = static_cast<int>(std::min(before.size(), rows_.size()));
  const int lastColumn = columnCount() - 1;
  int row = 0;
  while (row < kept) {
    if (before[static_cast<std::size_t>(row)] == rows_[static_cast<std::size_t>(row)]) {
      ++row;
      continue;
    }
    // Changes in rows 1, 2 and 4 give two signals, 1 to 2 and 4 to 4. The inner loop stops one
    // past the run, hence row - 1 below.
    const int first = row;
    while (row < kept && before[static_cast<std::size_t>(row)] != rows_[static_cast<std::size_t>(row)]) ++row;
    if (lastColumn >= 0) emit dataChanged(index(first, 0), index(row - 1, lastColumn));
  }
}

}  // namespace kestrin::console
