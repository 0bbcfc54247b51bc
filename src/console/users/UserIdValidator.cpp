// The user ID field's validator.
#include "console/users/UserIdValidator.hpp"

namespace kestrin::console {

// Accepts one to three digits that are not all zeros, by a pattern and a check that runs before
// it.
UserIdValidator::UserIdValidator(QObject* parent)
    : QRegularExpressionValidator(QRegularExpression(QStringLiteral("^(?!0+$)[0-9]{1,3}$")), parent) {}

QValidator::State UserIdValidator::validate(QString& input, int& pos) const {
  // Without the empty test a cleared field would count as all zeros: 0 zeros in 0 characters.
  const bool zerosOnly = !input.isEmpty() && input.count(QLatin1Char('0')) == input.size();
  return zerosOnly ? Invalid : QRegularExpressionValidator::validate(input, pos);
}

}  // namespace kestrin::console
