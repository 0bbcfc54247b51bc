// The users table model: shown texts, colours and alignment of the users view, derived from the stored rows.
#include "console/users/UserTableModel.hpp"

#include <array>

#include <QBrush>
#include <QColor>

#include "common/Common.hpp"
#include "common/UsersFile.hpp"

namespace kestrin::console {
namespace {

constexpr Qt::Alignment kRight = Qt::AlignRight | Qt::AlignVCenter;
constexpr Qt::Alignment kCentre = Qt::AlignCenter;
constexpr Qt::Alignment kLeft = Qt::AlignLeft;

struct ColumnLook {
  const char* header;  // nullptr: a hidden column
  Qt::Alignment alignment;
  int width;  // 0: hidden, or the last visible column, which stretches
};

const std::array<ColumnLook, UserTableModel::ColumnCount> kColumns{{
    {nullptr, kRight, 0},
    {"ID", kRight, 20},
    {"Телефон/RFID", kRight, 90},
    {"Тип \nкористувача", kCentre, 100},
    {"Дення кількість\nактивувань", kCentre, 100},
    {"Залишилось\nактивувань", kCentre, 135},
    {"Дозвіл", kCentre, 120},
    {"Нотатка 1", kLeft, 120},
    {"Нотатка 2", kLeft, 0},
    {nullptr, kLeft, 0},
    {nullptr, kLeft, 0},
    {nullptr, kLeft, 0},
    {nullptr, kLeft, 0},
    {nullptr, kLeft, 0},
    {nullptr, kLeft, 0},
}};

const Mapping kNothing;

std::int64_t integer(const Mapping& value) { return value.is_number_integer() ? value.get<std::int64_t>() : 0; }

QVariant asStored(const Mapping& value) {
  if (value.is_number_integer()) return QVariant::fromValue<qlonglong>(value.get<std::int64_t>());
  if (value.is_null()) return {};
  return text(value);
}

QString userTypeText(std::int64_t type) {
  switch (type) {
    case static_cast<int>(UserTypes::NORMAL): return QStringLiteral("Постійний");
    case static_cast<int>(UserTypes::TEMPORARY): return QStringLiteral("Тимчасовий");
    case static_cast<int>(UserTypes::COMMERCIAL): return QStringLiteral("Комерційний");
    default: return QStringLiteral("Неідентифікований");
  }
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

UserTableModel::UserTableModel(QObject* parent) : QAbstractTableModel(parent) {}

int UserTableModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int UserTableModel::columnCount(const QModelIndex& parent) const {
  if (parent.isValid() || rows_.empty() || !rows_[0].is_array()) return 0;
  return static_cast<int>(rows_[0].size());
}

const Mapping& UserTableModel::value(int row, int column) const {
  const Mapping& values = rows_[static_cast<std::size_t>(row)];
  if (!values.is_array() || column >= static_cast<int>(values.size())) return kNothing;
  return values[static_cast<std::size_t>(column)];
}

QVariant UserTableModel::data(const QModelIndex& index, int role) const {
  if (!checkIndex(index, CheckIndexOption::IndexIsValid)) return {};
  switch (role) {
    case Qt::DisplayRole: return displayText(index.row(), index.column());
    case Qt::BackgroundRole: return background(index.row(), index.column());
    case Qt::ForegroundRole: return foreground(index.row(), index.column());
    case Qt::TextAlignmentRole:
      return index.column() < ColumnCount ? QVariant(static_cast<int>(kColumns[index.column()].alignment))
                                          : QVariant();
    default: return {};
  }
}

QVariant UserTableModel::displayText(int row, int column) const {
  const Mapping& stored = value(row, column);
  if (column == UserType) return userTypeText(integer(stored));
  if (column == Whitelist) return integer(stored) == 1 ? QStringLiteral("Дозволено") : QStringLiteral("Заборонено");
  return asStored(stored);
}

QVariant UserTableModel::background(int row, int column) const {
  if (column == UserType) return QBrush(userTypeColour(integer(value(row, column))));
  if (column != UserId) return {};
  const bool pending = integer(value(row, Status)) != static_cast<int>(kestrin::Status::DONE) ||
                       integer(value(row, Action)) == static_cast<int>(Actions::WAIT);
  return pending ? QVariant(QBrush(QColor(QStringLiteral("#ffb09a")))) : QVariant();
}

QVariant UserTableModel::foreground(int row, int column) const {
  if (column != Whitelist) return {};
  return QBrush(integer(value(row, column)) == 1 ? Qt::darkGreen : Qt::red);
}

QVariant UserTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (role != Qt::DisplayRole || orientation != Qt::Horizontal || section < 0 || section >= ColumnCount ||
      kColumns[section].header == nullptr) {
    return QAbstractTableModel::headerData(section, orientation, role);
  }
  return QString::fromUtf8(kColumns[section].header);
}

void UserTableModel::update(const Mapping& list) {
  if (!list.is_array()) return;
  const auto columnsOf = [](const Mapping& l) { return l.empty() || !l[0].is_array() ? 0 : l[0].size(); };
  if (columnsOf(list) != columnsOf(rows_)) {
    beginResetModel();
    rows_ = list;
    endResetModel();
    return;
  }
  const int oldCount = rowCount();
  const int newCount = static_cast<int>(list.size());
  if (newCount < oldCount) {
    beginRemoveRows({}, newCount, oldCount - 1);
    rows_.erase(rows_.begin() + newCount, rows_.end());
    endRemoveRows();
  } else if (newCount > oldCount) {
    beginInsertRows({}, oldCount, newCount - 1);
    rows_.insert(rows_.end(), list.begin() + oldCount, list.end());
    endInsertRows();
  }
  emit layoutAboutToBeChanged();
  rows_ = list;
  emit layoutChanged();
}

void UserTableModel::clear() {
  beginResetModel();
  rows_ = Mapping::array();
  endResetModel();
}

std::optional<UserRecord> UserTableModel::getUserRecord(int row) const {
  if (row < 0 || row >= rowCount()) return std::nullopt;
  try {
    return users_file::record_from_row(rows_[static_cast<std::size_t>(row)]);
  } catch (const nlohmann::json::exception&) {
    return std::nullopt;
  }
}

int UserTableModel::columnWidth(int column) { return column >= 0 && column < ColumnCount ? kColumns[column].width : 0; }

bool UserTableModel::isHiddenColumn(int column) {
  return column >= 0 && column < ColumnCount && kColumns[column].header == nullptr;
}

}  // namespace kestrin::console
