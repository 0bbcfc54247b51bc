// How a user's stored values read in the console's tables, written once for the users view and the people window.
#pragma once
#include <cstdint>

#include <QString>

namespace kestrin::console {

// "Постійний", "Тимчасовий", "Комерційний"; any other value "Неідентифікований".
QString userTypeText(std::int64_t type);
// "Дозволено" for 1, "Заборонено" otherwise.
QString whitelistText(std::int64_t whitelist);

}  // namespace kestrin::console
