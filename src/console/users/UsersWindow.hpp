// The users view: the users of one device, the user editor's flows, device commands and the users file.
#pragma once
#include <QAction>
#include <QWidget>

#include "console/Mapping.hpp"

namespace kestrin::console {

class UsersWindow : public QWidget {
  Q_OBJECT
 public:
  explicit UsersWindow(QWidget* parent = nullptr);

  // Shows one device (no request is sent: the main window asks for its users right after).
  void setup(qint64 deviceRowId, const QString& imei, const QString& name);
  // Forgets the device: no rows, no search.
  void reset();
  // Shows the rows of a users_{IMEI} response.
  void updateModel(const Mapping& rows);

  const QString& imei() const { return imei_; }
  const QString& name() const { return name_; }

  QAction* beckButtonClickAction;
  QAction* openEventsLogWindowAction;

 signals:
  void sendDataSignal(const kestrin::console::Mapping& request);

 private:
  qint64 deviceRowId_ = -1;
  QString imei_;
  QString name_;
};

}  // namespace kestrin::console
