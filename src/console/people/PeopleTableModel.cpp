// The people table model: the stored values of each holder, shown as the users view shows them.
#include "console/people/PeopleTableModel.hpp"

#include <QBrush>

#include "common/Common.hpp"
#include "common/User.hpp"
#include "console/users/UserTexts.hpp"

namespace kestrin::console {

// The action column shows the state; the status column only feeds it.
PeopleTableModel::PeopleTableModel(QObject* parent)
    : JsonRowsModel({{QStringLiteral("IMEI"), Qt::AlignLeft | Qt::AlignVCenter, 150},
                     {QStringLiteral("Пристрій"), Qt::AlignLeft | Qt::AlignVCenter, 160},
                     {QStringLiteral("ID"), Qt::AlignRight | Qt::AlignVCenter, 40},
                     {QStringLiteral("Тип"), Qt::AlignCenter, 100},
                     {QStringLiteral("Дозвіл"), Qt::AlignCenter, 100},
                     {QStringLiteral("Стан"), Qt::AlignCenter, 150},
                     {{}, {}, 0, true},
                     {QStringLiteral("Нотатка 1"), Qt::AlignLeft | Qt::AlignVCenter, 120},
                     {QStringLiteral("Нотатка 2"), Qt::AlignLeft | Qt::AlignVCenter, 120},
                     {QStringLiteral("Телефон/RFID"), Qt::AlignRight | Qt::AlignVCenter}},
                    parent) {}

std::int64_t PeopleTableModel::number(const Mapping& value) {
  // The type is tested first because reading an integer from a null or text value would throw. A
  // fraction such as 1.0 also gives -1.
  return value.is_number_integer() ? value.get<std::int64_t>() : -1;
}

QString PeopleTableModel::imei(int row) const { return text(cell(row, Imei)); }

QStringList PeopleTableModel::imeis() const {
  QStringList found;
  for (int row = 0; row < rowCount(); ++row) {
    // Rows for devices A, B, A give A, B: a search by a beginning can find several users on one
    // device.
    if (!found.contains(imei(row))) found << imei(row);
  }
  return found;
}

QVariant PeopleTableModel::cellData(int row, int column, int role) const {
  switch (role) {
    case Qt::DisplayRole: return displayText(row, column);
    case Qt::ForegroundRole:
      // Only a stored 1 is green; 0, null and any other value are red.
      return column == Whitelist ? QVariant(QBrush(number(cell(row, column)) == 1 ? Qt::darkGreen : Qt::red))
                                 : QVariant();
    default: return {};
  }
}

QVariant PeopleTableModel::displayText(int row, int column) const {
  // The three coded columns are turned into words, and they accept a null cell too, because
  // number() makes it -1 first.
  const Mapping& value = cell(row, column);
  switch (column) {
    case UserType: return userTypeText(number(value));
    case Whitelist: return whitelistText(number(value));
    case State: return stateText(row);
    // A null shows as an empty cell instead of the text of a null value.
    default: return value.is_null() ? QVariant() : QVariant(text(value));
  }
}

QString PeopleTableModel::stateText(int row) const {
  // The action is examined before the status, so a pending action wins: a user already on the
  // device whose action is DELETE shows as being deleted, not as present.
  const std::int64_t action = number(cell(row, State));
  if (action == static_cast<int>(Actions::DELETE)) return QStringLiteral("Видаляється з пристрою");
  if (action == static_cast<int>(Actions::WAIT)) return QStringLiteral("Чекає часу доступу");
  // The namespace is spelled out because inside this class Status alone means the column.
  if (number(cell(row, Status)) == static_cast<int>(kestrin::Status::DONE)) return QStringLiteral("На пристрої");
  // Everything left over lands here, including a status that is missing or not a number.
  return QStringLiteral("Очікує надсилання");
}

}  // namespace kestrin::console
