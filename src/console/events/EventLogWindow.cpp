// The events view.
#include "console/events/EventLogWindow.hpp"

namespace kestrin::console {

EventLogWindow::EventLogWindow(QWidget* parent)
    : QWidget(parent), beckButtonClickAction(new QAction(QStringLiteral("Назад"), this)) {}

void EventLogWindow::setup(const QString& imei, const QString& name, const QString& logPath) {
  imei_ = imei;
  name_ = name;
  logPath_ = logPath;
}

void EventLogWindow::reset() { setup({}, {}, {}); }

void EventLogWindow::updateModel(const Mapping&) {}

}  // namespace kestrin::console
