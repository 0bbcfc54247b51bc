// The prompt for a device's new name, shared by the devices and users views, and the length a name may have.
#pragma once
#include <optional>

#include <QString>

class QWidget;

namespace kestrin::console {

// The longest device name the console sends; a longer text is cut to this length.
inline constexpr int kDeviceNameLength = 100;

// Asks for a device's new name, starting from `current`: the name entered (cut to kDeviceNameLength
// characters), or nothing when the operator cancelled.
std::optional<QString> askDeviceName(QWidget* parent, const QString& current);

}  // namespace kestrin::console
