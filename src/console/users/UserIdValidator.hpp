// The user ID field's validator: one to three digits, not all zeros (1 to 999).
#pragma once
#include <QRegularExpressionValidator>

namespace kestrin::console {

class UserIdValidator : public QRegularExpressionValidator {
  Q_OBJECT
 public:
  explicit UserIdValidator(QObject* parent = nullptr);

  // Zeros alone are invalid rather than incomplete, so the field refuses "0", "00" and "000" as keystrokes;
  // a pasted "007" is still an ID (7).
  State validate(QString& input, int& pos) const override;
};

}  // namespace kestrin::console
