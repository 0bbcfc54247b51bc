// The table of the record of operators' actions.
#include "console/settings/AuditTableModel.hpp"

#include "console/settings/AuditWords.hpp"

namespace kestrin::console {

// Sets out the columns of the record and turns the stored path into words when a cell is drawn.
// The headings stop at Outcome, so Details has no column of its own and is read only to word the
// action.
AuditTableModel::AuditTableModel(QObject* parent)
    : JsonRowsModel({{{}, {}, 0, true},
                     {QStringLiteral("Час"), Qt::AlignCenter, 150},
                     {QStringLiteral("Оператор"), {}, 100},
                     {QStringLiteral("Дія"), {}, 260},
                     {QStringLiteral("IMEI"), Qt::AlignCenter, 150},
                     {QStringLiteral("Результат")}},
                    parent) {}

QVariant AuditTableModel::cellData(int row, int column, int role) const {
  if (role != Qt::DisplayRole && role != Qt::ToolTipRole) return {};
  const QString value = text(cell(row, column));
  // The tool tip keeps the raw path.
  if (column != Path || role == Qt::ToolTipRole) return value;
  return actionInWords(value, text(cell(row, Details)));
}

}  // namespace kestrin::console
