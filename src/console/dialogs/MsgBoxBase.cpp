// The console's message box.
#include "console/dialogs/MsgBoxBase.hpp"

#include <QAbstractButton>
#include <QIcon>
#include <QPushButton>

namespace kestrin::console {

// Builds a message box from plain text with one or two buttons and sends the clicked button to the
// accept or reject step by its role. Both steps only schedule deletion, so the caller can read
// clickedRole right after exec.
MsgBoxBase::MsgBoxBase(QMessageBox::Icon icon, const QString& windowIcon, const QString& title,
                       const QString& message, const QString& acceptText, const std::optional<QString>& rejectText,
                       QWidget* parent)
    : QMessageBox(parent) {
  setWindowIcon(QIcon(windowIcon));
  setWindowTitle(title);
  setIcon(icon);
  setTextFormat(Qt::PlainText);
  setText(message);
  addButton(acceptText, QMessageBox::AcceptRole);
  if (rejectText) setEscapeButton(addButton(*rejectText, QMessageBox::RejectRole));
  connect(this, &QMessageBox::buttonClicked, this, &MsgBoxBase::onButtonClicked);
}

// Until a button has been clicked there is no role to report; InvalidRole then makes accepted()
// false.
QMessageBox::ButtonRole MsgBoxBase::clickedRole() const {
  return clickedButton() ? buttonRole(clickedButton()) : QMessageBox::InvalidRole;
}

void MsgBoxBase::onButtonClicked(QAbstractButton* button) {
  if (buttonRole(button) == QMessageBox::AcceptRole) {
    onAcceptBtnClick();
  } else {
    onRejectBtnClick();
  }
}

void MsgBoxBase::onAcceptBtnClick() { deleteLater(); }

void MsgBoxBase::onRejectBtnClick() { deleteLater(); }

}  // namespace kestrin::console
