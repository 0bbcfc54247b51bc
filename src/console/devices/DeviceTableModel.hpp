// The rows of the devices table as the service sends them (row id, IMEI, name, connection, balance, voltage,
// update time), shown with the connection as a word, balance and voltage coloured by their thresholds, and a warning
// mark on the name of a device with open alerts.
#pragma once
#include <optional>

#include <QHash>
#include <QStringList>

#include "console/views/JsonRowsModel.hpp"

namespace kestrin::console {

class DeviceTableModel : public JsonRowsModel {
  Q_OBJECT
 public:
  enum Column { RowId = 0, Imei = 1, Name = 2, Connection = 3, Balance = 4, Voltage = 5, UpdateTime = 6 };

  explicit DeviceTableModel(QObject* parent = nullptr);

  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

  // Whether the device of this IMEI was online in the last list; nothing for a device not listed.
  std::optional<bool> isOnline(const QString& imei) const;
  // A connection value means online when it is 1.
  static bool online(const Mapping& connection);

  // The texts of the open alerts of each device, by IMEI: a device among them shows the mark, the texts its tip.
  void setAlerts(QHash<QString, QStringList> textsByImei);

 protected:
  QVariant cellData(int row, int column, int role) const override;

 private:
  QVariant shownValue(int row, int column) const;
  QVariant textColour(int row, int column) const;
  QVariant alertMark(int row, int role) const;

  QHash<QString, QStringList> alerts_;
};

}  // namespace kestrin::console
