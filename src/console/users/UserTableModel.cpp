// The users table model: shown texts, colours and alignment of the users view, derived from the stored rows.
#include "console/users/UserTableModel.hpp"

#include <QBrush>
#include <QColor>

#include "common/Common.hpp"
#include "common/UsersFile.hpp"
#include "console/users/UserFieldRules.hpp"
#include "console/users/UserTexts.hpp"

namespace kestrin::console {
namespace {

// Shows the stored rows of a device's users as texts, colours and tooltips, computed anew at each
// request. A view's request reaches cellData, which hands it on by role to one helper, and the
// helpers read the stored cell. The colour and tooltip of the ID column also turn the whole row
// into a record and test it with the editor's rules, so a user that cannot be pushed stands out in
// the list.
constexpr Qt::Alignment kRight = Qt::AlignRight | Qt::AlignVCenter;
constexpr Qt::Alignment kCentre = Qt::AlignCenter;
constexpr Qt::Alignment kLeft = Qt::AlignLeft;

// A cell that holds no integer counts as 0 instead of throwing while the table paints.
std::int64_t integer(const Mapping& value) { return value.is_number_integer() ? value.get<std::int64_t>() : 0; }

// Integers stay numbers in the variant, which lets UsersWindow::freeUserIds read the IDs back with
// toLongLong. The cast to qlonglong gives one variant type on platforms where std::int64_t is
// another type. Null shows as a blank cell.
QVariant asStored(const Mapping& value) {
  if (value.is_number_integer()) return QVariant::fromValue<qlonglong>(value.get<std::int64_t>());
  if (value.is_null()) return {};
  return text(value);
}

QColor userTypeColour(std::int64_t type) {
  switch (type) {
    case static_cast<int>(UserTypes::NORMAL): return QColor(QStringLiteral("#f2f3f4"));
    case static_cast<int>(UserTypes::TEMPORARY): return QColor(QStringLiteral("#808080"));
    case static_cast<int>(UserTypes::COMMERCIAL): return QColor(QStringLiteral("#C0C0C0"));
    default: return QColor(QStringLiteral("#f6989d"));
  }
}

}  // namespace

// Hidden columns carry no title; the last shown column stretches, so it has no width of its own.
UserTableModel::UserTableModel(QObject* parent)
    : JsonRowsModel({{{}, kRight, 0, true},
                     {QStringLiteral("ID"), kRight, 20},
                     {QStringLiteral("Телефон/RFID"), kRight, 90},
                     {QStringLiteral("Тип \nкористувача"), kCentre, 100},
                     {QStringLiteral("Дення кількість\nактивувань"), kCentre, 100},
                     {QStringLiteral("Залишилось\nактивувань"), kCentre, 135},
                     {QStringLiteral("Дозвіл"), kCentre, 120},
                     {QStringLiteral("Нотатка 1"), kLeft, 120},
                     {QStringLiteral("Нотатка 2"), kLeft},
                     {{}, kLeft, 0, true},
                     {{}, kLeft, 0, true},
                     {{}, kLeft, 0, true},
                     {{}, kLeft, 0, true},
                     {{}, kLeft, 0, true},
                     {{}, kLeft, 0, true}},
                    parent) {}

QVariant UserTableModel::cellData(int row, int column, int role) const {
  switch (role) {
    case Qt::DisplayRole: return displayText(row, column);
    case Qt::BackgroundRole: return background(row, column);
    case Qt::ForegroundRole: return foreground(row, column);
    // Other columns get an empty variant, so the reason for a refusal appears over the ID alone.
    case Qt::ToolTipRole: return column == UserId ? toolTip(row) : QVariant();
    default: return {};
  }
}

QVariant UserTableModel::displayText(int row, int column) const {
  const Mapping& stored = cell(row, column);
  if (column == UserType) return userTypeText(integer(stored));
  if (column == Whitelist) return whitelistText(integer(stored));
  return asStored(stored);
}

QVariant UserTableModel::background(int row, int column) const {
  if (column == UserType) return QBrush(userTypeColour(integer(cell(row, column))));
  if (column != UserId) return {};
  // The refusal is tested before the pending state, so a row that is both gets the refusal colour,
  // and toolTip gives the reason from the same pushRefusal.
  if (pushRefusal(row)) return QBrush(QColor(QStringLiteral("#f6989d")));
  // A row is pending while its status is not DONE, and also with status DONE while its action is
  // WAIT. The namespace is spelled out because the column named Status hides the enumeration
  // inside this class.
  const bool pending = integer(cell(row, Status)) != static_cast<int>(kestrin::Status::DONE) ||
                       integer(cell(row, Action)) == static_cast<int>(Actions::WAIT);
  return pending ? QVariant(QBrush(QColor(QStringLiteral("#ffb09a")))) : QVariant();
}

QVariant UserTableModel::foreground(int row, int column) const {
  if (column != Whitelist) return {};
  // The same test as in whitelistText, so green goes with "Дозволено" and red with "Заборонено".
  return QBrush(integer(cell(row, column)) == 1 ? Qt::darkGreen : Qt::red);
}

std::optional<QString> UserTableModel::pushRefusal(int row) const {
  const std::optional<UserRecord> record = getUserRecord(row);
  if (!record) return QStringLiteral("рядок не є записом користувача");
  return user_rules::refusal(*record);
}

QVariant UserTableModel::toolTip(int row) const {
  const std::optional<QString> refused = pushRefusal(row);
  if (!refused) return {};
  return QStringLiteral("Користувача не можна надіслати на пристрій: %1").arg(*refused);
}

// The range check comes first because the row is then indexed directly. A row whose conversion
// throws a JSON exception gives nothing, which pushRefusal reports as not being a user record.
std::optional<UserRecord> UserTableModel::getUserRecord(int row) const {
  if (row < 0 || row >= rowCount()) return std::nullopt;
  try {
    return users_file::record_from_row(rows()[static_cast<std::size_t>(row)]);
  } catch (const nlohmann::json::exception&) {
    return std::nullopt;
  }
}

}  // namespace kestrin::console
