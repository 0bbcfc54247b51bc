// The change-password dialog of the settings window: current password, new password and its confirmation.
#pragma once
#include <QDialog>
#include <QString>

#include "console/Mapping.hpp"

class QLineEdit;
class QPushButton;

namespace kestrin::console {

class ChangePasswordDialog : public QDialog {
  Q_OBJECT
 public:
  explicit ChangePasswordDialog(QWidget* parent = nullptr);

  // `password` (the current one) and `new_password`; both empty until the dialog is accepted.
  Mapping getData() const;

 protected:
  virtual void setupUI();
  virtual void onAcceptBtnClick();

 private:
  // Colours the new and confirmation fields by whether they match; OK needs all three fields and a match.
  void check_state();

  QLineEdit* currentEdit_ = nullptr;
  QLineEdit* newEdit_ = nullptr;
  QLineEdit* confirmEdit_ = nullptr;
  QPushButton* okButton_ = nullptr;
  QString password_;
  QString newPassword_;
};

}  // namespace kestrin::console
