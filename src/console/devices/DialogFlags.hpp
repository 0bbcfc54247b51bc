// Window flags of the devices view's small dialogs: a title bar that offers only the close button.
#pragma once
#include <Qt>

namespace kestrin::console {

inline constexpr Qt::WindowFlags kCloseOnlyDialogFlags =
    Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint;

}  // namespace kestrin::console
