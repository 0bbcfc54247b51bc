// The rows of the devices table as the service sends them (row id, IMEI, name, connection, balance, voltage,
// update time), shown with the connection as a word, balance and voltage coloured by the service's alert thresholds
// (and left blank for a device that never reported), and a warning mark on the name of a device with open alerts.
// The rows follow the service's changes row by row.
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

  // Below the minimum a balance or a voltage shows red, at or above it green.
  struct Thresholds {
    double minBalance = 0;
    double minVoltage = 0;
  };

  explicit DeviceTableModel(QObject* parent = nullptr);

  // The thresholds of alert settings (min_balance, min_voltage); nothing when either is not a number.
  static std::optional<Thresholds> thresholdsOf(const Mapping& settings);
  // With no thresholds, balance and voltage are not coloured.
  void setThresholds(std::optional<Thresholds> thresholds);

  // Applies an answer of what changed: the rows of keys::changedDevices replace the rows of their IMEIs or are
  // appended, each keys::seenDevices group [update_time, row_id, ...] gives its devices that update time, and the
  // IMEIs of keys::removedDevices lose their rows. The rows show their own colours again.
  void applyChanges(const Mapping& changes);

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
  // Whether the device of the row has ever reported (its update time is set).
  bool reported(int row) const;
  // The row of an IMEI, -1 when none; the row of each IMEI and of each row id.
  int rowOf(const QString& imei) const;
  QHash<QString, int> rowsByImei() const;
  QHash<qint64, int> rowsById() const;
  void applyChangedRows(const Mapping& rows);
  void applySeen(const Mapping& groups);
  void applyRemoved(const Mapping& imeis);

  QHash<QString, QStringList> alerts_;
  std::optional<Thresholds> thresholds_;
};

}  // namespace kestrin::console
