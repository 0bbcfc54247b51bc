// The dialog of the operators page for one account: a new account (name, role, password twice), a new role, or a
// new password (twice). The password needs at least 8 characters, as the service requires.
#pragma once
#include <QString>

#include "console/Mapping.hpp"
#include "console/dialogs/DialogBase.hpp"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace kestrin::console {

class OperatorDialog : public DialogBase {
  Q_OBJECT
 public:
  enum class Purpose { NewAccount, Role, Password };

  // `name` and `roleName` ("dispatcher") are those of the account changed; a new account starts empty.
  OperatorDialog(Purpose purpose, const QString& name, const QString& roleName, QWidget* parent = nullptr);

  // The account's name (as typed for a new account).
  QString name() const;
  // What the request carries: `role` and `password` for a new account, `role` or `password` for a change.
  Mapping getData() const;

 protected:
  void setupUI() override;

 private:
  bool asksRole() const { return purpose_ != Purpose::Password; }
  bool asksPassword() const { return purpose_ != Purpose::Role; }
  // The accept button needs a valid name, and two equal passwords long enough; the note says what is missing.
  void checkFields();

  const Purpose purpose_;
  const QString initialName_;
  const QString initialRole_;
  QLineEdit* nameEdit_ = nullptr;
  QComboBox* roleBox_ = nullptr;
  QLineEdit* passwordEdit_ = nullptr;
  QLineEdit* confirmEdit_ = nullptr;
  QLabel* note_ = nullptr;
  QPushButton* acceptButton_ = nullptr;
};

}  // namespace kestrin::console
