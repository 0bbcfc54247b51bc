// The prompt for a device's new name.
#include "console/views/DeviceNamePrompt.hpp"

#include <QInputDialog>

namespace kestrin::console {

// Asks in a modal text box and returns nothing on Cancel, which the flag tells apart from a
// confirmed empty text; a confirmed 120-character entry comes back as its first 100.
std::optional<QString> askDeviceName(QWidget* parent, const QString& current) {
  bool confirmed = false;
  const QString entered = QInputDialog::getText(parent, QStringLiteral("Змінити"),
                                                QStringLiteral("Введіть нову назву пристрою:"), QLineEdit::Normal,
                                                current, &confirmed);
  if (!confirmed) return std::nullopt;
  return entered.left(kDeviceNameLength);
}

}  // namespace kestrin::console
