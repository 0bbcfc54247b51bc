// How a user's stored values read in the console's tables.
#include "console/users/UserTexts.hpp"

#include "common/User.hpp"

namespace kestrin::console {

// Turns the stored number of a user's type or permission into the Ukrainian word shown for it,
// with a fallback word for unknown numbers.
QString userTypeText(std::int64_t type) {
  switch (type) {
    case static_cast<int>(UserTypes::NORMAL): return QStringLiteral("Постійний");
    case static_cast<int>(UserTypes::TEMPORARY): return QStringLiteral("Тимчасовий");
    case static_cast<int>(UserTypes::COMMERCIAL): return QStringLiteral("Комерційний");
    default: return QStringLiteral("Неідентифікований");
  }
}

// UserTableModel passes 0 for a cell without an integer, so such a cell reads as forbidden.
QString whitelistText(std::int64_t whitelist) {
  return whitelist == 1 ? QStringLiteral("Дозволено") : QStringLiteral("Заборонено");
}

}  // namespace kestrin::console
