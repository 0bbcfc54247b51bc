// The table of operator accounts.
#include "console/settings/OperatorTableModel.hpp"

#include <QColor>

#include "console/shell/OperatorRole.hpp"

namespace kestrin::console {

// Turns the rows of an operators answer into table cells. name(), roleName() and isDisabled() read
// the raw values, and cellData() builds the shown titles and the grey of disabled accounts on top
// of them. The three headings stand in the order of the Column values, which also index the cells.
OperatorTableModel::OperatorTableModel(QObject* parent)
    : JsonRowsModel({{QStringLiteral("Оператор"), {}, 200},
                     {QStringLiteral("Роль"), Qt::AlignCenter, 150},
                     {QStringLiteral("Стан"), Qt::AlignCenter, 100}},
                    parent) {}

QString OperatorTableModel::name(int row) const { return text(cell(row, Name)); }

QString OperatorTableModel::roleName(int row) const { return text(cell(row, Role)); }

bool OperatorTableModel::isDisabled(int row) const {
  const Mapping& disabled = cell(row, Disabled);
  // A number counts as disabled unless it is 0, a text only when it is exactly "1".
  return disabled.is_number() ? disabled.get<double>() != 0 : text(disabled) == QStringLiteral("1");
}

QVariant OperatorTableModel::cellData(int row, int column, int role) const {
  if (role == Qt::ForegroundRole) return isDisabled(row) ? QVariant(QColor(Qt::darkGray)) : QVariant();
  if (role != Qt::DisplayRole) return {};
  switch (column) {
    case Role: return roleTitle(roleName(row));
    case Disabled: return isDisabled(row) ? QStringLiteral("Вимкнено") : QStringLiteral("Увімкнено");
    default: return name(row);
  }
}

}  // namespace kestrin::console
