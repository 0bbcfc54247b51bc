// A page of the settings window that shows what the service holds: it asks for its data when it is opened and
// takes its part of every answer.
#pragma once
#include <QWidget>

#include "console/Mapping.hpp"

namespace kestrin::console {

class SettingsPage : public QWidget {
  Q_OBJECT
 public:
  using QWidget::QWidget;

  // Asks the service for what the page shows.
  virtual void refresh() = 0;
  // Shows the page's part of an answer, if the answer has one.
  virtual void responseReceived(const kestrin::console::Mapping& response) = 0;

 signals:
  void sendDataSignal(const kestrin::console::Mapping& request);
};

}  // namespace kestrin::console
