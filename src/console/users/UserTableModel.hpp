// The users table of one device: the rows exactly as the service sent them, every shown text and colour derived
// from the stored values when the table asks for them.
#pragma once
#include <optional>

#include "common/User.hpp"
#include "console/views/JsonRowsModel.hpp"

namespace kestrin::console {

class UserTableModel : public JsonRowsModel {
  Q_OBJECT
 public:
  // Columns by position: a row holds the 15 columns of the device's users table in table order; columns 0 and
  // 9 to 14 are never shown.
  enum Column {
    RowId, UserId, Phone, UserType, DailyAttempts, LeftAttempts, Whitelist, Note1, Note2,
    TempAccessFrom, TempAccessTo, WorkingDays, WorkingHours, Action, Status, ColumnCount
  };

  explicit UserTableModel(QObject* parent = nullptr);

  // The record of a row, or nothing for a row beyond the list (or one that is not a users table row).
  std::optional<UserRecord> getUserRecord(int row) const;

 protected:
  QVariant cellData(int row, int column, int role) const override;

 private:
  QVariant displayText(int row, int column) const;
  QVariant background(int row, int column) const;
  QVariant foreground(int row, int column) const;
  // Why the service cannot push the row's user to the device (a field the editor would refuse), if it cannot.
  std::optional<QString> pushRefusal(int row) const;
  QVariant toolTip(int row) const;
};

}  // namespace kestrin::console
