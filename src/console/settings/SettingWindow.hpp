// The settings window: the service's device endpoint and the administrator password.
#pragma once
#include <QDialog>

#include "console/Mapping.hpp"

namespace kestrin::console {

class SettingWindow : public QDialog {
  Q_OBJECT
 public:
  // The three values of a `config` response, as received (texts, or numbers from a hand-edited file).
  SettingWindow(const Mapping& host, const Mapping& port, const Mapping& guiPort, QWidget* parent = nullptr);

 signals:
  void sendDataSignal(const kestrin::console::Mapping& request);
};

}  // namespace kestrin::console
