// The events view: the event log of one device as a sortable table, and clearing it.
#pragma once
#include <QAction>
#include <QWidget>

#include "console/Mapping.hpp"

class QLabel;
class QSortFilterProxyModel;

namespace kestrin::console {

class EventsTableModel;
class ViewTable;

class EventLogWindow : public QWidget {
  Q_OBJECT
 public:
  explicit EventLogWindow(QWidget* parent = nullptr);

  // Shows one device (no request is sent: the main window asks for its events right after). The view never
  // opens the device's log file: its path is accepted and not kept.
  void setup(const QString& imei, const QString& name, const QString& logPath = {});
  // Forgets the device and its rows.
  void reset();
  // Shows the rows of an events_{IMEI} response, keeping the operator's sort.
  void updateModel(const Mapping& rows);

  const QString& IMEI() const { return imei_; }

  QAction* beckButtonClickAction;
  // Asks the operator, then asks the service to empty the device's log.
  QAction* clearLogAction;

 signals:
  void sendDataSignal(const kestrin::console::Mapping& request);

 private:
  QWidget* buildTopBar();
  void showDevice();
  void clearLog();

  QString imei_;
  QString name_;
  QLabel* nameLabel_;
  QLabel* imeiLabel_;
  EventsTableModel* model_;
  QSortFilterProxyModel* proxy_;
  ViewTable* table_;
};

}  // namespace kestrin::console
