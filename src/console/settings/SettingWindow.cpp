// The settings window.
#include "console/settings/SettingWindow.hpp"

namespace kestrin::console {

SettingWindow::SettingWindow(const Mapping&, const Mapping&, const Mapping&, QWidget* parent) : QDialog(parent) {
  setAttribute(Qt::WA_DeleteOnClose);
}

}  // namespace kestrin::console
