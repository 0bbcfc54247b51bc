// The command history window: the commands sent to one device, their states and results, newest first, and
// cancelling a command that still waits for the device.
#pragma once
#include <QAction>
#include <QWidget>

#include "console/Mapping.hpp"

class QLabel;

namespace kestrin::console {

class CommandHistoryModel;
class ViewTable;

class CommandHistoryWindow : public QWidget {
  Q_OBJECT
 public:
  explicit CommandHistoryWindow(QWidget* parent = nullptr);

  // Shows one device, with no rows until its history comes (the window sends no request itself: the main window
  // asks for the history right after and at each poll).
  void setup(const QString& imei, const QString& name);
  // The request that reads the shown device's history.
  Mapping request() const;
  // Takes the commands_{IMEI} list of the shown device from any answer of the channel.
  void responseReceived(const kestrin::console::Mapping& response);

  const QString& imei() const { return imei_; }
  CommandHistoryModel* model() const { return model_; }
  ViewTable* table() const { return table_; }

  // Asks the operator, then asks the service to cancel the selected command; enabled only for a waiting one.
  QAction* cancelAction;
  // Whether the account may send commands: "Скасувати" stays disabled, saying why, when it may not.
  void setChangesAllowed(bool allowed, const QString& toolTip);

 signals:
  void sendDataSignal(const kestrin::console::Mapping& request);

 private:
  QWidget* buildTopBar();
  int selectedRow() const;
  void keepSelection(qint64 rowId);
  void updateCancel();
  bool changesAllowed_ = true;
  void cancelSelected();

  QString imei_;
  QLabel* nameLabel_;
  QLabel* imeiLabel_;
  CommandHistoryModel* model_;
  ViewTable* table_;
};

}  // namespace kestrin::console
