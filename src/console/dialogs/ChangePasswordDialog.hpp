// The change-password dialog of the logged-in account: current password, new password and its confirmation, held
// to the service's password rule before anything is sent.
#pragma once
#include <optional>

#include <QDialog>
#include <QString>

#include "console/Mapping.hpp"

class QLabel;
class QLineEdit;
class QPushButton;

namespace kestrin::console {

class ChangePasswordDialog : public QDialog {
  Q_OBJECT
 public:
  explicit ChangePasswordDialog(QWidget* parent = nullptr);

  // `password` (the current one) and `new_password`; both empty until the dialog is accepted.
  Mapping getData() const;

  // Runs the dialog modally over PARENT: the "change_password" request when it was accepted, nothing otherwise.
  static std::optional<Mapping> ask(QWidget* parent);

 protected:
  virtual void setupUI();
  virtual void onAcceptBtnClick();

 private:
  // Colours the new and confirmation fields by whether they match; OK needs all three fields, a new password the
  // service takes and a match. The note under the fields says what is missing.
  void check_state();

  QLineEdit* currentEdit_ = nullptr;
  QLineEdit* newEdit_ = nullptr;
  QLineEdit* confirmEdit_ = nullptr;
  QLabel* note_ = nullptr;
  QPushButton* okButton_ = nullptr;
  QString password_;
  QString newPassword_;
};

}  // namespace kestrin::console
