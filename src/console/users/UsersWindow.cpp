// The users view.
#include "console/users/UsersWindow.hpp"

namespace kestrin::console {

UsersWindow::UsersWindow(QWidget* parent)
    : QWidget(parent),
      beckButtonClickAction(new QAction(QStringLiteral("Назад"), this)),
      openEventsLogWindowAction(new QAction(QIcon(QStringLiteral(":/img/svg/journal-text.svg")),
                                            QStringLiteral("&Журнал пристрою"), this)) {}

void UsersWindow::setup(qint64 deviceRowId, const QString& imei, const QString& name) {
  deviceRowId_ = deviceRowId;
  imei_ = imei;
  name_ = name;
}

void UsersWindow::reset() { setup(-1, {}, {}); }

void UsersWindow::updateModel(const Mapping&) {}

}  // namespace kestrin::console
