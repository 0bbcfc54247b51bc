// The rows of the devices table as the service sends them (row id, IMEI, name, connection, balance, voltage,
// update time), shown with the connection as a word and balance and voltage coloured by their thresholds.
#pragma once
#include <QAbstractTableModel>

#include "console/Mapping.hpp"

namespace kestrin::console {

class DeviceTableModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  enum Column { RowId = 0, Imei = 1, Name = 2, Connection = 3, Balance = 4, Voltage = 5, UpdateTime = 6 };

  explicit DeviceTableModel(QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

  // Replaces every row as a layout change, so that a view keeps its selection and scroll position by row
  // position; anything but a list gives no rows.
  void update(const Mapping& rows);

  // The value of a cell exactly as received (a number, a text or null).
  const Mapping& cell(int row, int column) const;

 private:
  QVariant shownValue(int row, int column) const;
  QVariant textColour(int row, int column) const;
  void dropVanishedPersistentIndexes();

  Mapping rows_ = Mapping::array();
};

}  // namespace kestrin::console
