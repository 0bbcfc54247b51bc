// The rows of one device's event log as a table: number, date-time, phone or RFID number, description.
#pragma once
#include "console/views/JsonRowsModel.hpp"

namespace kestrin::console {

class EventsTableModel : public JsonRowsModel {
  Q_OBJECT
 public:
  // The cell as the sort proxy compares it: a whole number as a number (so 2 comes before 10), anything else as
  // its text (the "%Y-%m-%d %H:%M:%S" date-time sorts in time order as text).
  static constexpr int SortRole = Qt::UserRole;

  explicit EventsTableModel(QObject* parent = nullptr);

 protected:
  QVariant cellData(int row, int column, int role) const override;
};

}  // namespace kestrin::console
