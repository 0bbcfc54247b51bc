// The rows of one device's event log as a table: number, date-time, phone or RFID number, description.
#pragma once
#include <QAbstractTableModel>

#include "console/Mapping.hpp"

namespace kestrin::console {

class EventsTableModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  // The cell as the sort proxy compares it: a whole number as a number (so 2 comes before 10), anything else as
  // its text (the "%Y-%m-%d %H:%M:%S" date-time sorts in time order as text).
  static constexpr int SortRole = Qt::UserRole;

  explicit EventsTableModel(QObject* parent = nullptr);

  // Replaces every row with the list of an events_{IMEI} response (each row [number, date-time, phone,
  // description]), announced as a layout change so the proxy and the view keep their sort. Anything but a list
  // empties the table.
  void setRows(const Mapping& rows);

  int rowCount(const QModelIndex& parent = {}) const override;
  // That of the first row: no rows, no columns.
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

 private:
  Mapping rows_ = Mapping::array();
};

}  // namespace kestrin::console
