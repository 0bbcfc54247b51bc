// The event log table of the events view.
#include "console/events/EventsTableModel.hpp"

#include <array>

namespace kestrin::console {
namespace {

const std::array<QString, 4> headers{QStringLiteral("№"), QStringLiteral("Дата"), QStringLiteral("Телефон/RFID"),
                                     QStringLiteral("Подія")};

QVariant alignment(int column) {
  switch (column) {
    case 0:
      return int(Qt::AlignRight | Qt::AlignVCenter);
    case 1:
    case 2:
      return int(Qt::AlignCenter);
    default:
      return {};
  }
}

QVariant sortValue(const Mapping& cell) {
  if (cell.is_number_integer()) return QVariant::fromValue(cell.get<qint64>());
  return text(cell);
}

}  // namespace

EventsTableModel::EventsTableModel(QObject* parent) : QAbstractTableModel(parent) {}

void EventsTableModel::setRows(const Mapping& rows) {
  emit layoutAboutToBeChanged();
  rows_ = rows.is_array() ? rows : Mapping::array();
  // The old cells are gone: no persistent index may point into the new rows.
  for (const QModelIndex& index : persistentIndexList()) changePersistentIndex(index, {});
  emit layoutChanged();
}

int EventsTableModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int EventsTableModel::columnCount(const QModelIndex& parent) const {
  if (parent.isValid() || rows_.empty() || !rows_.front().is_array()) return 0;
  return static_cast<int>(rows_.front().size());
}

QVariant EventsTableModel::data(const QModelIndex& index, int role) const {
  if (!checkIndex(index, CheckIndexOption::IndexIsValid)) return {};
  if (role == Qt::TextAlignmentRole) return alignment(index.column());
  if (role != Qt::DisplayRole && role != SortRole) return {};
  const Mapping& row = rows_[static_cast<std::size_t>(index.row())];
  const auto column = static_cast<std::size_t>(index.column());
  if (!row.is_array() || column >= row.size()) return {};
  return role == SortRole ? sortValue(row[column]) : QVariant(text(row[column]));
}

QVariant EventsTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 &&
      section < static_cast<int>(headers.size()))
    return headers[static_cast<std::size_t>(section)];
  return QAbstractTableModel::headerData(section, orientation, role);
}

}  // namespace kestrin::console
