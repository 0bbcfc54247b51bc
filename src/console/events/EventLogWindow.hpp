// The events view: the event log of one device as a sortable table, and clearing it.
#pragma once
#include <QAction>
#include <QWidget>

#include "console/Mapping.hpp"

namespace kestrin::console {

class EventLogWindow : public QWidget {
  Q_OBJECT
 public:
  explicit EventLogWindow(QWidget* parent = nullptr);

  // Shows one device (no request is sent: the main window asks for its events right after).
  void setup(const QString& imei, const QString& name, const QString& logPath);
  void reset();
  // Shows the rows of an events_{IMEI} response, keeping the operator's sort.
  void updateModel(const Mapping& rows);

  const QString& IMEI() const { return imei_; }

  QAction* beckButtonClickAction;

 signals:
  void sendDataSignal(const kestrin::console::Mapping& request);

 private:
  QString imei_;
  QString name_;
  QString logPath_;
};

}  // namespace kestrin::console
