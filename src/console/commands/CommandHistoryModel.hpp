// The command history of one device as a table: each command by its Ukrainian name, its state in Ukrainian, the
// sends made, the result text and its times, from the rows of a commands_{IMEI} answer.
#pragma once
#include "console/views/JsonRowsModel.hpp"

namespace kestrin::console {

class CommandHistoryModel : public JsonRowsModel {
  Q_OBJECT
 public:
  // Columns by position, as the service sends a row; the row id and the payload are never shown.
  enum Column { RowId, Command, Payload, State, Sends, Result, QueuedAt, FinishedAt };

  explicit CommandHistoryModel(QObject* parent = nullptr);

  // The row id of a command, or -1 outside the rows.
  qint64 rowId(int row) const;
  // Whether the command still waits in the device's queue: the only state in which it can be cancelled.
  bool isWaiting(int row) const;

  // The state word of the service ("waiting", "sent", ...) as the operator reads it; an unknown word as it is.
  static QString stateText(const QString& word);

 protected:
  QVariant cellData(int row, int column, int role) const override;

 private:
  QVariant displayText(int row, int column) const;
  QVariant stateColour(int row) const;
};

}  // namespace kestrin::console
