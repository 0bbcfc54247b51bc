// The add-device dialog: the IMEI of a new device (15 digits, required) and its name.
#pragma once
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>

#include "console/Mapping.hpp"

namespace kestrin::console {

class AddDeviceDlg : public QDialog {
  Q_OBJECT
 public:
  explicit AddDeviceDlg(QWidget* parent = nullptr);

  // `IMEI` and `name` as typed; both empty until the dialog is accepted.
  Mapping getData() const;

 private:
  void setupUI();
  // Colours the IMEI field by its validator and enables "Додати" once it holds 15 digits.
  void checkState();
  void onAcceptBtnClick();

  QLineEdit* imeiEdit_ = nullptr;
  QLineEdit* nameEdit_ = nullptr;
  QPushButton* addButton_ = nullptr;
  QString imei_;
  QString name_;
};

}  // namespace kestrin::console
