// The devices that hold a phone or RFID number, one row per user as a people_{phone} answer gives them: the
// device's name and IMEI, the slot, the user's type, permission and state on the device, the notes and the phone
// (which tells apart the numbers a search by a beginning finds).
#pragma once
#include <cstdint>

#include <QStringList>

#include "console/views/JsonRowsModel.hpp"

namespace kestrin::console {

class PeopleTableModel : public JsonRowsModel {
  Q_OBJECT
 public:
  // Columns by position, as the service sends a row; the action and status are read into the state column.
  enum Column { Imei, DeviceName, UserId, UserType, Whitelist, State, Status, Note1, Note2, Phone };

  explicit PeopleTableModel(QObject* parent = nullptr);

  // The IMEI of a row; empty outside the rows.
  QString imei(int row) const;
  // The IMEIs of the rows, each once, in row order.
  QStringList imeis() const;

 protected:
  QVariant cellData(int row, int column, int role) const override;

 private:
  // A whole number as stored; -1 for anything else.
  static std::int64_t number(const Mapping& value);
  QVariant displayText(int row, int column) const;
  // Where the user stands on the device, from its action and status: on the device, waiting to be sent, to be
  // deleted, or off the device until its access window opens.
  QString stateText(int row) const;
};

}  // namespace kestrin::console
