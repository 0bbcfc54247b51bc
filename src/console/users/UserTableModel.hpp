// The users table of one device: the rows exactly as the service sent them, every shown text and colour derived
// from the stored values when the table asks for them.
#pragma once
#include <optional>

#include <QAbstractTableModel>

#include "common/User.hpp"
#include "console/Mapping.hpp"

namespace kestrin::console {

class UserTableModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  // Columns by position: a row holds the 15 columns of the device's users table in table order.
  enum Column {
    RowId, UserId, Phone, UserType, DailyAttempts, LeftAttempts, Whitelist, Note1, Note2,
    TempAccessFrom, TempAccessTo, WorkingDays, WorkingHours, Action, Status, ColumnCount
  };

  explicit UserTableModel(QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = {}) const override;
  // The number of values in the first row: an empty list has no columns (and so no headers).
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

  // Replaces the held list. Rows keep their positions: rows beyond the new length are removed, new ones
  // appended, and the values replaced as a layout change, so a selected row and the scroll position stay
  // where they were. Only a change of the column count (to or from an empty list) resets the model.
  // Anything but a list changes nothing.
  void update(const Mapping& list);
  // Forgets every row as a model reset: rows and selection are gone.
  void clear();

  // The record of a row, or nothing for a row beyond the list (or one that is not a users table row).
  std::optional<UserRecord> getUserRecord(int row) const;
  // The held list itself, in the order received.
  const Mapping& getData() const { return rows_; }

  // The column's width in the users view (pixels), 0 for the hidden and the stretching columns.
  static int columnWidth(int column);
  // Columns 0 and 9 to 14 are never shown.
  static bool isHiddenColumn(int column);

 private:
  const Mapping& value(int row, int column) const;
  QVariant displayText(int row, int column) const;
  QVariant background(int row, int column) const;
  QVariant foreground(int row, int column) const;

  Mapping rows_ = Mapping::array();
};

}  // namespace kestrin::console
