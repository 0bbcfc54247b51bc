// The event log table of the events view.
#include "console/events/EventsTableModel.hpp"

namespace kestrin::console {
namespace {

QVariant sortValue(const Mapping& cell) {
  if (cell.is_number_integer()) return QVariant::fromValue(cell.get<qint64>());
  return text(cell);
}

}  // namespace

// The number column is designed 20 pixels wide, the date 150 and the phone 100; the description stretches.
EventsTableModel::EventsTableModel(QObject* parent)
    : JsonRowsModel({{QStringLiteral("№"), Qt::AlignRight | Qt::AlignVCenter, 20},
                     {QStringLiteral("Дата"), Qt::AlignCenter, 150},
                     {QStringLiteral("Телефон/RFID"), Qt::AlignCenter, 100},
                     {QStringLiteral("Подія")}},
                    parent) {}

QVariant EventsTableModel::cellData(int row, int column, int role) const {
  if (role != Qt::DisplayRole && role != SortRole) return {};
  const Mapping& value = cell(row, column);
  if (value.is_null()) return {};
  return role == SortRole ? sortValue(value) : QVariant(text(value));
}

}  // namespace kestrin::console
