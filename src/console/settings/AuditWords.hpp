// An action of the record of operators' actions in words with its object ("Команда «Перевірити баланс» →
// 350000000000000"), from the request path and the values the record kept of it: the one place that words them.
#pragma once
#include <QString>

#include "console/Mapping.hpp"

namespace kestrin::console {

// DETAILS: the row's details, a JSON object text or empty. A path the console does not know is shown as it is.
QString actionInWords(const QString& path, const QString& details);

}  // namespace kestrin::console
