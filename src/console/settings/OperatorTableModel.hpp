// The operator accounts as a table: name, role and state, from the rows of an `operators` answer.
#pragma once
#include "console/views/JsonRowsModel.hpp"

namespace kestrin::console {

class OperatorTableModel : public JsonRowsModel {
  Q_OBJECT
 public:
  enum Column { Name = 0, Role = 1, Disabled = 2 };

  explicit OperatorTableModel(QObject* parent = nullptr);

  // The account of a row as received: its name, role name ("dispatcher") and whether it is disabled.
  QString name(int row) const;
  QString roleName(int row) const;
  bool isDisabled(int row) const;

 protected:
  // The role by its Ukrainian title, the state as "Увімкнено" or "Вимкнено".
  QVariant cellData(int row, int column, int role) const override;
};

}  // namespace kestrin::console
