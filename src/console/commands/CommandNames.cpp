// The Ukrainian names of the device commands.
#include "console/commands/CommandNames.hpp"

#include "console/Mapping.hpp"

namespace kestrin::console {

// Turns a device command, given as a value or as its code, into the Ukrainian name shown to the
// operator. A code is first checked, then converted to the value, so both ways end in the same
// switch and cannot differ.
QString commandName(Commands command) {
  switch (command) {
    case Commands::insert: return QStringLiteral("Додати користувача");
    case Commands::delete_: return QStringLiteral("Видалити користувача");
    case Commands::deleteAll: return QStringLiteral("Видалти всіх користувачів");
    case Commands::DatabaseSync: return QStringLiteral("Синхронізувати користувачів");
    case Commands::firmVersion: return QStringLiteral("Отримати версію прошивки");
    case Commands::timeSync: return QStringLiteral("Синхронізувати час");
    case Commands::AMR: return QStringLiteral("Завантажити AMR");
    case Commands::updateFirm: return QStringLiteral("Оновити прошивку до найновішої версії");
    case Commands::balance: return QStringLiteral("Перевірити баланс");
    case Commands::AT_Command: return QStringLiteral("Надіслати AT команду");
    case Commands::error: return QStringLiteral("Помилка");
  }
  // Reached only by a value without a case above, which gets a null text; a new command therefore
  // needs its own case.
  return {};
}

QString commandNameOfCode(const QString& code) {
  const std::string written = utf8(code);
  return commands::has_value(written) ? commandName(commands::from_code(written)) : code;
}

}  // namespace kestrin::console
