// The Ukrainian names of the device commands, written once: the users view's menu and the command history both
// show a command by them.
#pragma once
#include <QString>

#include "common/Common.hpp"

namespace kestrin::console {

// The name of a command as the operator sees it ("Перевірити баланс", "Надіслати AT команду", ...).
QString commandName(Commands command);
// The name of a command given by its code ("09"); a code no command has is shown as it is.
QString commandNameOfCode(const QString& code);

}  // namespace kestrin::console
