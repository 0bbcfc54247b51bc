// The devices table model.
#include "console/devices/DeviceTableModel.hpp"

#include <optional>
#include <utility>

#include <QApplication>
#include <QColor>
#include <QRegularExpression>
#include <QStyle>

#include "console/Requests.hpp"

namespace kestrin::console {
namespace {

// Keeps the devices table in step with the service and decides how each cell looks. An answer of
// changes is applied in a fixed order, with rows found by IMEI or by row id, while thresholds and
// alerts are kept apart from the rows and repaint only the columns they affect. cellData() joins
// the three when a view asks. A device without an update time counts as never having reported,
// which blanks its balance and voltage and leaves them uncoloured.
constexpr Qt::Alignment kNumberAlignment = Qt::AlignRight | Qt::AlignVCenter;

// The number a cell holds, or is written as a decimal text ("12.3", "-0.50"); nothing for any other text.
std::optional<double> decimalNumber(const Mapping& value) {
  if (value.is_number()) return value.get<double>();
  static const QRegularExpression decimal(QStringLiteral(R"(^[-+]?(\d+(\.\d*)?|\.\d+)$)"));
  const QString written = text(value).trimmed();
  if (!decimal.match(written).hasMatch()) return std::nullopt;
  return written.toDouble();
}

QVariant thresholdColour(const Mapping& value, double minimum) {
  const std::optional<double> number = decimalNumber(value);
  if (!number) return {};
  // With a minimum of 10, 9.99 is red and 10 is green.
  return QColor(*number < minimum ? Qt::red : Qt::darkGreen);
}

// An id may come as a number or as text: 12 and "12" both give 12, so either form finds the same
// row.
qint64 rowId(const Mapping& value) { return value.is_number_integer() ? value.get<qint64>() : text(value).toLongLong(); }

}  // namespace

bool DeviceTableModel::online(const Mapping& connection) {
  // Only a number counts: 1 and 1.0 are online, while null, true and the text "1" are offline.
  return connection.is_number() && connection.get<double>() == 1;
}

int DeviceTableModel::rowOf(const QString& imei) const {
  for (int row = 0; row < rowCount(); ++row) {
    if (text(cell(row, Imei)) == imei) return row;
  }
  return -1;
}

std::optional<bool> DeviceTableModel::isOnline(const QString& imei) const {
  const int row = rowOf(imei);
  // An unlisted device gives no value, which a caller can tell from false, a listed device that is
  // offline.
  if (row < 0) return std::nullopt;
  return online(cell(row, Connection));
}

// The entries stand in the order of Column, one for each of its positions, so a column added or
// moved there must be added or moved here too.
DeviceTableModel::DeviceTableModel(QObject* parent)
    : JsonRowsModel({{{}, {}, 0, true},
                     {QStringLiteral("IMEI")},
                     {QStringLiteral("Ім'я пристрою")},
                     {QStringLiteral("Стан")},
                     {QStringLiteral("Баланс, грн"), kNumberAlignment},
                     {QStringLiteral("Напруга, В"), kNumberAlignment},
                     {{}, kNumberAlignment, 0, true}},
                    parent) {}

QVariant DeviceTableModel::cellData(int row, int column, int role) const {
  switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
      return shownValue(row, column);
    case Qt::ForegroundRole:
      return textColour(row, column);
    case Qt::DecorationRole:
    case Qt::ToolTipRole:
      return column == Name ? alertMark(row, role) : QVariant();
    default:
      return {};
  }
}

std::optional<DeviceTableModel::Thresholds> DeviceTableModel::thresholdsOf(const Mapping& settings) {
  if (!settings.is_object()) return std::nullopt;
  // A missing key gives null, which fails the number test below; the const reference keeps the
  // returned copy alive to the end of the function.
  const Mapping& balance = settings.value("min_balance", Mapping());
  const Mapping& voltage = settings.value("min_voltage", Mapping());
  if (!balance.is_number() || !voltage.is_number()) return std::nullopt;
  return Thresholds{balance.get<double>(), voltage.get<double>()};
}

void DeviceTableModel::setThresholds(std::optional<Thresholds> thresholds) {
  const auto same = [](const std::optional<Thresholds>& a, const std::optional<Thresholds>& b) {
    return a.has_value() == b.has_value() && (!a || (a->minBalance == b->minBalance && a->minVoltage == b->minVoltage));
  };
  // Settings that come again unchanged cause no repaint.
  if (same(thresholds, thresholds_)) return;
  thresholds_ = thresholds;
  // One range is enough because Balance and Voltage are neighbours. An empty table has no valid
  // index to name.
  if (rowCount() > 0) emit dataChanged(index(0, Balance), index(rowCount() - 1, Voltage), {Qt::ForegroundRole});
}

bool DeviceTableModel::reported(int row) const {
  const Mapping& time = cell(row, UpdateTime);
  return !time.is_null() && !text(time).isEmpty();
}

QVariant DeviceTableModel::shownValue(int row, int column) const {
  const Mapping& value = cell(row, column);
  // The stored value is hidden whatever it is, so a 0 from a device that never reported is not
  // taken for a real reading.
  if ((column == Balance || column == Voltage) && !reported(row)) return {};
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
      return thresholds_ && reported(row) ? thresholdColour(value, thresholds_->minBalance) : QVariant();
    case Voltage:
      return thresholds_ && reported(row) ? thresholdColour(value, thresholds_->minVoltage) : QVariant();
    default:
      return {};
  }
}

void DeviceTableModel::applyChanges(const Mapping& changes) {
  if (!changes.is_object()) return;
  // Changed rows go first, so that a seen group can name a device this same answer has just added.
  // Removals go last, so an IMEI both changed and removed ends up without a row. A missing list
  // counts as empty.
  applyChangedRows(changes.value(keys::changedDevices, Mapping::array()));
  applySeen(changes.value(keys::seenDevices, Mapping::array()));
  applyRemoved(changes.value(keys::removedDevices, Mapping::array()));
  setFresh();
}

QHash<QString, int> DeviceTableModel::rowsByImei() const {
  QHash<QString, int> rows;
  for (int row = 0; row < rowCount(); ++row) rows.insert(text(cell(row, Imei)), row);
  return rows;
}

QHash<qint64, int> DeviceTableModel::rowsById() const {
  QHash<qint64, int> rows;
  for (int row = 0; row < rowCount(); ++row) rows.insert(rowId(cell(row, RowId)), row);
  return rows;
}

void DeviceTableModel::applyChangedRows(const Mapping& rows) {
  if (!rows.is_array() || rows.empty()) return;
  QHash<QString, int> byImei = rowsByImei();
  for (const Mapping& values : rows) {
    // A row too short to hold an IMEI cannot be matched to a device and is skipped.
    if (!values.is_array() || values.size() <= Imei) continue;
    const QString imei = text(values[Imei]);
    const auto found = byImei.constFind(imei);
    if (found != byImei.constEnd()) {
      setRow(*found, values);
    } else {
      // rowCount() is the number the new row is about to get, so it is noted before appending. In
      // a table of 5 rows a new IMEI is noted as row 5, and if the answer repeats it, that row is
      // replaced instead of added twice.
      byImei.insert(imei, rowCount());
      appendRow(values);
    }
  }
}

void DeviceTableModel::applySeen(const Mapping& groups) {
  if (!groups.is_array() || groups.empty()) return;
  const QHash<qint64, int> byId = rowsById();
  for (const Mapping& group : groups) {
    if (!group.is_array() || group.empty()) continue;
    // Place 0 holds the time and the ids start at 1: [T, 4, 9] gives the time T to the devices
    // with row ids 4 and 9. An id not in the table is passed over.
    for (std::size_t i = 1; i < group.size(); ++i) {
      const auto found = byId.constFind(rowId(group[i]));
      if (found == byId.constEnd()) continue;
      // The change is made on a copy and handed to setRow(), the same way a changed row goes in.
      Mapping values = rows()[static_cast<std::size_t>(*found)];
      if (!values.is_array() || values.size() <= UpdateTime) continue;
      values[UpdateTime] = group[0];
      setRow(*found, values);
    }
  }
}

void DeviceTableModel::applyRemoved(const Mapping& imeis) {
  if (!imeis.is_array()) return;
  // Each IMEI is looked up afresh, because a removal moves the rows below it up and a map made
  // beforehand would point to the wrong ones.
  for (const Mapping& imei : imeis) removeRowAt(rowOf(text(imei)));
}

void DeviceTableModel::setAlerts(QHash<QString, QStringList> textsByImei) {
  // The new map replaces the old one whole, so a device missing from it loses its mark; an equal
  // map repaints nothing.
  if (textsByImei == alerts_) return;
  alerts_ = std::move(textsByImei);
  if (rowCount() > 0) {
    emit dataChanged(index(0, Name), index(rowCount() - 1, Name), {Qt::DecorationRole, Qt::ToolTipRole});
  }
}

QVariant DeviceTableModel::alertMark(int row, int role) const {
  // Looked up by IMEI and not by row number, so a mark stays with its device when rows above it
  // are removed.
  const auto texts = alerts_.constFind(text(cell(row, Imei)));
  if (texts == alerts_.constEnd()) return {};
  if (role == Qt::ToolTipRole) return texts->join(QLatin1Char('\n'));
  return QApplication::style()->standardIcon(QStyle::SP_MessageBoxWarning);
}

// Rows have no titles.
QVariant DeviceTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation == Qt::Vertical && role == Qt::DisplayRole) return QString();
  return JsonRowsModel::headerData(section, orientation, role);
}

}  // namespace kestrin::console
