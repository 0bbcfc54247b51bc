// Colouring of a line field by its validator.
#include "console/views/ValidationColour.hpp"

namespace kestrin::console {
namespace {

// Turns a validator's verdict on a field into a background colour, with reading the state and
// painting it kept separate so that a caller can also paint a state of its own choosing.
QString colourOf(QValidator::State state) {
  switch (state) {
    case QValidator::Acceptable:
      return QStringLiteral("#c4df9b");
    case QValidator::Intermediate:
      return QStringLiteral("#fff79a");
    case QValidator::Invalid:
      break;
  }
  return QStringLiteral("#f6989d");
}

}  // namespace

QValidator::State validationState(const QLineEdit& field) {
  if (field.validator() == nullptr) return QValidator::Acceptable;
  // validate() may alter the text and position it is given, so it works on copies and the field
  // stays as typed.
  QString text = field.text();
  int position = 0;
  return field.validator()->validate(text, position);
}

void showValidation(QLineEdit& field, QValidator::State state) {
  field.setStyleSheet(QStringLiteral("QLineEdit { background-color: %1 }").arg(colourOf(state)));
}

QValidator::State colourByValidation(QLineEdit& field) {
  const QValidator::State state = validationState(field);
  showValidation(field, state);
  return state;
}

}  // namespace kestrin::console
