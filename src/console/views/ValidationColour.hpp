// Colouring of a line field by its validator: green for an acceptable text, yellow incomplete, red invalid.
#pragma once
#include <QLineEdit>
#include <QValidator>

namespace kestrin::console {

// The state the field's validator gives its current text (Acceptable without a validator).
QValidator::State validationState(const QLineEdit& field);

// Gives the field the background colour of `state`.
void showValidation(QLineEdit& field, QValidator::State state);

// Gives the field the background colour of its validator's state and returns the state.
QValidator::State colourByValidation(QLineEdit& field);

}  // namespace kestrin::console
