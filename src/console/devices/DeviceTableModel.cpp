// The devices table model.
#include "console/devices/DeviceTableModel.hpp"

#include <optional>
#include <utility>

#include <QApplication>
#include <QColor>
#include <QRegularExpression>
#include <QStyle>

namespace kestrin::console {
namespace {

// A balance above 5 hryvnias and a supply above 10 volts are healthy.
constexpr double kLowBalance = 5.0;
constexpr double kLowVoltage = 10.0;

constexpr Qt::Alignment kNumberAlignment = Qt::AlignRight | Qt::AlignVCenter;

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

}  // namespace

bool DeviceTableModel::online(const Mapping& connection) {
  return connection.is_number() && connection.get<double>() == 1;
}

std::optional<bool> DeviceTableModel::isOnline(const QString& imei) const {
  for (int row = 0; row < rowCount(); ++row) {
    if (text(cell(row, Imei)) == imei) return online(cell(row, Connection));
  }
  return std::nullopt;
}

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

void DeviceTableModel::setAlerts(QHash<QString, QStringList> textsByImei) {
  if (textsByImei == alerts_) return;
  alerts_ = std::move(textsByImei);
  if (rowCount() > 0) {
    emit dataChanged(index(0, Name), index(rowCount() - 1, Name), {Qt::DecorationRole, Qt::ToolTipRole});
  }
}

QVariant DeviceTableModel::alertMark(int row, int role) const {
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
