// The record of operators' actions as a table: time, operator, the action in words with its object (the request's
// path in its tool tip), devices and outcome, from the rows of an `audit` answer (newest first, as the service
// sends them); the row number stays hidden, the details the words quote are read from the row's last value.
#pragma once
#include "console/views/JsonRowsModel.hpp"

namespace kestrin::console {

class AuditTableModel : public JsonRowsModel {
  Q_OBJECT
 public:
  enum Column { RowId = 0, Time = 1, Operator = 2, Path = 3, Imei = 4, Outcome = 5, Details = 6 };

  explicit AuditTableModel(QObject* parent = nullptr);

 protected:
  QVariant cellData(int row, int column, int role) const override;
};

}  // namespace kestrin::console
