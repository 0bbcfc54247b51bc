// The devices view: the list of registered devices, its search, and the console's main menu.
#pragma once
#include <optional>

#include <QAction>
#include <QWidget>

#include "console/Mapping.hpp"

namespace kestrin::console {

// The device a row of the devices table stands for (columns 0, 1 and 2 of its source row).
struct SelectedDevice {
  qint64 rowId = -1;
  QString imei;
  QString name;
};

class DevicesWindow : public QWidget {
  Q_OBJECT
 public:
  explicit DevicesWindow(QWidget* parent = nullptr);

  // Shows the rows of a `deviceList` response.
  void updateModel(const Mapping& rows);
  // The device of the selected row, if a row is selected.
  std::optional<SelectedDevice> selectedDevice() const;

  QAction* openUsersWindowAction;
  QAction* settingsAction;

 signals:
  void sendDataSignal(const kestrin::console::Mapping& request);
};

}  // namespace kestrin::console
