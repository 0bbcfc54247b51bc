// The command history table model: the names and states shown in Ukrainian, the rest as received.
#include "console/commands/CommandHistoryModel.hpp"

#include <QBrush>
#include <QColor>

#include "console/commands/CommandNames.hpp"

namespace kestrin::console {

// The window stretches the result column; the times are as wide as a date and time.
CommandHistoryModel::CommandHistoryModel(QObject* parent)
    : JsonRowsModel({{{}, {}, 0, true},
                     {QStringLiteral("Команда"), Qt::AlignLeft | Qt::AlignVCenter, 240},
                     {{}, {}, 0, true},
                     {QStringLiteral("Стан"), Qt::AlignCenter, 90},
                     {QStringLiteral("Надсилань"), Qt::AlignCenter, 80},
                     {QStringLiteral("Результат"), Qt::AlignLeft | Qt::AlignVCenter, 260},
                     {QStringLiteral("Додано"), Qt::AlignCenter, 160},
                     {QStringLiteral("Завершено"), Qt::AlignCenter, 160}},
                    parent) {}

// Matches the exact word received; an unknown one is returned unchanged, so its cell still shows
// something.
QString CommandHistoryModel::stateText(const QString& word) {
  if (word == QLatin1String("waiting")) return QStringLiteral("Очікує");
  if (word == QLatin1String("sent")) return QStringLiteral("Надіслано");
  if (word == QLatin1String("done")) return QStringLiteral("Виконано");
  if (word == QLatin1String("failed")) return QStringLiteral("Не виконано");
  if (word == QLatin1String("cancelled")) return QStringLiteral("Скасовано");
  return word;
}

// -1 means the cell holds no integer, so it must not be used as the id of a command.
qint64 CommandHistoryModel::rowId(int row) const {
  const Mapping& value = cell(row, RowId);
  return value.is_number_integer() ? value.get<qint64>() : -1;
}

// Compares the word received, not the Ukrainian text, so rewording stateText does not affect it.
bool CommandHistoryModel::isWaiting(int row) const { return text(cell(row, State)) == QLatin1String("waiting"); }

QVariant CommandHistoryModel::cellData(int row, int column, int role) const {
  switch (role) {
    case Qt::DisplayRole: return displayText(row, column);
    // Repeats the result in full for when its column is too narrow; an empty variant elsewhere
    // means no tool tip.
    case Qt::ToolTipRole: return column == Result ? displayText(row, column) : QVariant();
    case Qt::ForegroundRole: return column == State ? stateColour(row) : QVariant();
    default: return {};
  }
}

// A modem command is shown with the text typed for it, without its line end.
QVariant CommandHistoryModel::displayText(int row, int column) const {
  const Mapping& value = cell(row, column);
  if (value.is_null()) return {};
  if (column == State) return stateText(text(value));
  // State and command are translated; the other columns, numbers included, are shown as plain
  // text.
  if (column != Command) return text(value);
  const QString name = commandNameOfCode(text(value));
  // NULs go first because trimmed() strips only whitespace and would stop at one: "AT\r\n\0"
  // becomes "AT", while the other order would leave "AT\r\n".
  const QString payload = text(cell(row, Payload)).remove(QChar(u'\0')).trimmed();
  // A null or blank payload leaves the name alone; "AT" gives the name followed by ": AT".
  return payload.isEmpty() ? name : QStringLiteral("%1: %2").arg(name, payload);
}

// Only the two outcomes done and failed are coloured; the empty variant leaves other states,
// cancelled among them, in the view's default colour.
QVariant CommandHistoryModel::stateColour(int row) const {
  const QString word = text(cell(row, State));
  if (word == QLatin1String("done")) return QBrush(Qt::darkGreen);
  if (word == QLatin1String("failed")) return QBrush(Qt::red);
  return {};
}

}  // namespace kestrin::console
