// The alerts table model.
#include "console/alerts/AlertTableModel.hpp"

#include <QColor>

namespace kestrin::console {
namespace {

// Presents alert rows, each a JSON array indexed by Column, as table cells and picks the open ones
// out of an answer. isOpen is the shared test: openRows, openTextsByImei through it, and the red
// colour rest on it. The static functions work on raw answers without a model, while cellData and
// id read the rows already set. A cell counts as set when it is neither null nor empty text.
bool isSet(const Mapping& value) { return !value.is_null() && !text(value).isEmpty(); }

}  // namespace

// The entries follow the order of the Column enum, so the two must change together.
AlertTableModel::AlertTableModel(QObject* parent)
    : JsonRowsModel({{{}, {}, 0, true},
                     {QStringLiteral("IMEI"), {}, 130},
                     {QStringLiteral("Ім'я пристрою"), {}, 120},
                     {QStringLiteral("Подія"), {}, 120},
                     {QStringLiteral("Опис"), {}, 220},
                     {QStringLiteral("Виникло"), {}, 130},
                     {QStringLiteral("Минуло"), {}, 130},
                     {QStringLiteral("Підтвердив"), {}, 90},
                     {QStringLiteral("Підтверджено"), {}, 130}},
                    parent) {}

std::optional<qint64> AlertTableModel::id(int row) const {
  const Mapping& value = cell(row, Id);
  // Tested first because get throws on a null or a string.
  if (!value.is_number_integer()) return std::nullopt;
  return value.get<qint64>();
}

bool AlertTableModel::isOpen(const Mapping& row) {
  // The size must be above 6, the index of ClearedAt; a shorter row counts as not open and is not
  // read past its end.
  return row.is_array() && row.size() > ClearedAt && !isSet(row[ClearedAt]);
}

Mapping AlertTableModel::openRows(const Mapping& rows) {
  Mapping open = Mapping::array();
  if (!rows.is_array()) return open;
  for (const Mapping& row : rows) {
    if (isOpen(row)) open.push_back(row);
  }
  return open;
}

QHash<QString, QStringList> AlertTableModel::openTextsByImei(const Mapping& rows) {
  QHash<QString, QStringList> texts;
  // Open rows have at least seven cells, so both indexes exist; the first text of an IMEI creates
  // its list.
  for (const Mapping& row : openRows(rows)) texts[text(row[Imei])].push_back(text(row[Text]));
  return texts;
}

QString AlertTableModel::kindTitle(const QString& kind) {
  static const QHash<QString, QString> titles{
      {QStringLiteral("offline"), QStringLiteral("Не на зв'язку")},
      {QStringLiteral("low_balance"), QStringLiteral("Низький баланс")},
      {QStringLiteral("low_voltage"), QStringLiteral("Низька напруга")},
      {QStringLiteral("device_error"), QStringLiteral("Помилка пристрою")},
  };
  return titles.value(kind, kind);
}

QVariant AlertTableModel::cellData(int row, int column, int role) const {
  const Mapping& value = cell(row, column);
  switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
      if (column == Kind) return kindTitle(text(value));
      // Kept as a number, so comparing the values puts 9 before 10, which text would not.
      if (value.is_number_integer()) return QVariant::fromValue<qint64>(value.get<qint64>());
      return value.is_null() ? QVariant() : QVariant(text(value));
    case Qt::ToolTipRole:  // the description whole, however narrow its column
      return column == Text && value.is_string() ? QVariant(text(value)) : QVariant();
    case Qt::ForegroundRole:
      // Red needs both conditions: clearing or acknowledging the alert brings back the view's
      // default colour.
      return isOpen(rows()[row]) && !isSet(cell(row, AcknowledgedBy)) ? QVariant(QColor(Qt::red)) : QVariant();
    default:
      return {};
  }
}

}  // namespace kestrin::console
