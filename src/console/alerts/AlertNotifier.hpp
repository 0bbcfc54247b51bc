// Tells of alerts raised while the console runs: each alert not seen before becomes a desktop notification where
// the desktop has a system tray (the service itself puts each raised alert on every console's status line). The
// alerts already open when the console starts are the bell's to show, not news.
#pragma once
#include <QObject>
#include <QSet>
#include <QStringList>

#include "console/Mapping.hpp"

class QSystemTrayIcon;

namespace kestrin::console {

class AlertNotifier : public QObject {
  Q_OBJECT
 public:
  explicit AlertNotifier(QObject* parent = nullptr);

  // The rows of an alerts answer: the open alerts with an id not seen before are new, unless this is the first
  // answer since the console started. Notifies of the new ones and gives their lines, "{name} ({IMEI}): {text}".
  QStringList notice(const Mapping& rows);

 private:
  void notify(const QStringList& lines);

  QSet<qint64> seen_;
  bool seeded_ = false;
  QSystemTrayIcon* tray_ = nullptr;
};

}  // namespace kestrin::console
