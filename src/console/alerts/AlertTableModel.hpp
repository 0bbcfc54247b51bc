// The rows of an alerts answer (id, IMEI, name, kind, text, raised at, cleared at, acknowledged by, acknowledged at),
// shown with the kind as words and the open, unacknowledged alerts in red.
#pragma once
#include <optional>

#include <QHash>
#include <QStringList>

#include "console/views/JsonRowsModel.hpp"

namespace kestrin::console {

class AlertTableModel : public JsonRowsModel {
  Q_OBJECT
 public:
  enum Column {
    Id = 0, Imei = 1, Name = 2, Kind = 3, Text = 4, RaisedAt = 5, ClearedAt = 6, AcknowledgedBy = 7,
    AcknowledgedAt = 8
  };

  explicit AlertTableModel(QObject* parent = nullptr);

  // The alert of a row; nothing outside the rows.
  std::optional<qint64> id(int row) const;

  // An alert is open until it has a time it was cleared.
  static bool isOpen(const Mapping& row);
  // The open alerts among the rows of an answer, in their order.
  static Mapping openRows(const Mapping& rows);
  // The texts of the open alerts of each device, by IMEI.
  static QHash<QString, QStringList> openTextsByImei(const Mapping& rows);
  // The words for a kind ("offline" → "Не на зв'язку"); an unknown kind as it is.
  static QString kindTitle(const QString& kind);

 protected:
  QVariant cellData(int row, int column, int role) const override;
};

}  // namespace kestrin::console
