// The devices table model.
#include "console/devices/DeviceTableModel.hpp"

#include <optional>

#include <QColor>
#include <QRegularExpression>

namespace kestrin::console {
namespace {

// A balance above 5 hryvnias and a supply above 10 volts are healthy.
constexpr double kLowBalance = 5.0;
constexpr double kLowVoltage = 10.0;

const Mapping kNoValue;

// The number a cell holds, or is written as a decimal text ("12.3", "-0.50"); nothing for any other text.
std::optional<double> decimalNumber(const Mapping& value) {
  if (value.is_number()) return value.get<double>();
  static const QRegularExpression decimal(QStringLiteral(R"(^[-+]?(\d+(\.\d*)?|\.\d+)$)"));
  const QString written = text(value).trimmed();
  if (!decimal.match(written).hasMatch()) return std::nullopt;
  return written.toDouble();
}

QVariant thresholdColour(const Mapping& value, double healthyAbove) {
  const std::optional<double> number = decimalNumber(value);
  if (!number) return {};
  return QColor(*number > healthyAbove ? Qt::darkGreen : Qt::red);
}

bool online(const Mapping& connection) { return connection.is_number() && connection.get<double>() == 1; }

}  // namespace

DeviceTableModel::DeviceTableModel(QObject* parent) : QAbstractTableModel(parent) {}

int DeviceTableModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int DeviceTableModel::columnCount(const QModelIndex& parent) const {
  if (parent.isValid() || rows_.empty() || !rows_[0].is_array()) return 0;
  return static_cast<int>(rows_[0].size());
}

const Mapping& DeviceTableModel::cell(int row, int column) const {
  if (row < 0 || row >= static_cast<int>(rows_.size())) return kNoValue;
  const Mapping& values = rows_[static_cast<std::size_t>(row)];
  if (!values.is_array() || column < 0 || column >= static_cast<int>(values.size())) return kNoValue;
  return values[static_cast<std::size_t>(column)];
}

QVariant DeviceTableModel::data(const QModelIndex& index, int role) const {
  if (!checkIndex(index, CheckIndexOption::IndexIsValid)) return {};
  switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
      return shownValue(index.row(), index.column());
    case Qt::ForegroundRole:
      return textColour(index.row(), index.column());
    case Qt::TextAlignmentRole:
      if (index.column() >= Balance) return QVariant::fromValue<int>(Qt::AlignRight | Qt::AlignVCenter);
      return {};
    default:
      return {};
  }
}

QVariant DeviceTableModel::shownValue(int row, int column) const {
  const Mapping& value = cell(row, column);
  if (column == Connection) return online(value) ? QStringLiteral("Онлайн") : QStringLiteral("Оффлайн");
  if (value.is_number_integer()) return QVariant::fromValue<qint64>(value.get<qint64>());
  if (value.is_null()) return {};
  return text(value);
}

QVariant DeviceTableModel::textColour(int row, int column) const {
  const Mapping& value = cell(row, column);
  switch (column) {
    case Connection:
      return QColor(online(value) ? Qt::darkGreen : Qt::red);
    case Balance:
      return thresholdColour(value, kLowBalance);
    case Voltage:
      return thresholdColour(value, kLowVoltage);
    default:
      return {};
  }
}

QVariant DeviceTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (role != Qt::DisplayRole) return {};
  if (orientation == Qt::Vertical) return QString();
  switch (section) {
    case Imei:
      return QStringLiteral("IMEI");
    case Name:
      return QStringLiteral("Ім'я пристрою");
    case Connection:
      return QStringLiteral("Стан");
    case Balance:
      return QStringLiteral("Баланс, грн");
    case Voltage:
      return QStringLiteral("Напруга, В");
    default:
      return QAbstractTableModel::headerData(section, orientation, role);
  }
}

void DeviceTableModel::update(const Mapping& rows) {
  emit layoutAboutToBeChanged();
  rows_ = rows.is_array() ? rows : Mapping::array();
  dropVanishedPersistentIndexes();
  emit layoutChanged();
}

// Indexes kept by views (the selection, the current cell) stay on their row and column; those whose row or
// column no longer exists become invalid instead of pointing past the end.
void DeviceTableModel::dropVanishedPersistentIndexes() {
  const int rowsNow = rowCount();
  const int columnsNow = columnCount();
  const QModelIndexList kept = persistentIndexList();
  QModelIndexList moved;
  moved.reserve(kept.size());
  for (const QModelIndex& index : kept) {
    const bool exists = index.row() < rowsNow && index.column() < columnsNow;
    moved.append(exists ? createIndex(index.row(), index.column()) : QModelIndex());
  }
  changePersistentIndexList(kept, moved);
}

}  // namespace kestrin::console
