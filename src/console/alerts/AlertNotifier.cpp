// The notifier of new alerts.
#include "console/alerts/AlertNotifier.hpp"

#include <utility>

#include <QIcon>
#include <QSystemTrayIcon>

#include "console/alerts/AlertTableModel.hpp"

namespace kestrin::console {

// Turns successive alert answers into desktop messages, one line for each open alert not met
// before. notice() records ids in seen_ and hands new lines to notify(), which does nothing
// without the tray icon made here; the lines are returned either way.
AlertNotifier::AlertNotifier(QObject* parent) : QObject(parent) {
  if (!QSystemTrayIcon::isSystemTrayAvailable()) return;
  tray_ = new QSystemTrayIcon(QIcon(QStringLiteral(":/img/barrier_gate256.ico")), this);
  tray_->setToolTip(QStringLiteral("Kestrin"));
  tray_->show();
}

QStringList AlertNotifier::notice(const Mapping& rows) {
  QStringList lines;
  for (const Mapping& row : AlertTableModel::openRows(rows)) {
    const Mapping& id = row[AlertTableModel::Id];
    // Ids stay in seen_, so an alert still open in later answers is told once.
    if (!id.is_number_integer() || seen_.contains(id.get<qint64>())) continue;
    seen_.insert(id.get<qint64>());
    lines.push_back(QStringLiteral("%1 (%2): %3")
                        .arg(text(row[AlertTableModel::Name]), text(row[AlertTableModel::Imei]),
                             text(row[AlertTableModel::Text])));
  }
  // exchange gives the old flag and sets it: the first call, even one without rows, records ids
  // but announces nothing.
  if (!std::exchange(seeded_, true)) return {};
  if (!lines.isEmpty()) notify(lines);
  return lines;
}

void AlertNotifier::notify(const QStringList& lines) {
  if (!tray_) return;
  const QString title = lines.size() == 1 ? QStringLiteral("Нове сповіщення Kestrin")
                                          : QStringLiteral("Нові сповіщення Kestrin: %1").arg(lines.size());
  tray_->showMessage(title, lines.join(QLatin1Char('\n')), QSystemTrayIcon::Warning);
}

}  // namespace kestrin::console
