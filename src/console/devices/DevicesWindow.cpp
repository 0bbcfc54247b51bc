// The devices view.
#include "console/devices/DevicesWindow.hpp"

namespace kestrin::console {

DevicesWindow::DevicesWindow(QWidget* parent)
    : QWidget(parent),
      openUsersWindowAction(new QAction(QIcon(QStringLiteral(":/img/svg/folder2-open.svg")),
                                        QStringLiteral("Відкрити"), this)),
      settingsAction(new QAction(QIcon(QStringLiteral(":/img/svg/gear.svg")), QStringLiteral("Налаштування"), this)) {}

void DevicesWindow::updateModel(const Mapping&) {}

std::optional<SelectedDevice> DevicesWindow::selectedDevice() const { return std::nullopt; }

}  // namespace kestrin::console
