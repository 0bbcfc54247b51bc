// The console's message box: every warning, question and information box, with an accept and an optional reject button.
#pragma once
#include <optional>

#include <QMessageBox>

namespace kestrin::console {

class MsgBoxBase : public QMessageBox {
  Q_OBJECT
 public:
  // Texts from the service or a device are shown as plain text, never as markup.
  explicit MsgBoxBase(QMessageBox::Icon icon = QMessageBox::Warning,
                      const QString& windowIcon = QStringLiteral(":/img/barrier_gate256.ico"),
                      const QString& title = {}, const QString& message = {},
                      const QString& acceptText = QStringLiteral("Ok"),
                      const std::optional<QString>& rejectText = std::nullopt, QWidget* parent = nullptr);

  // The role of the button that ended the box; closing a box that has a reject button counts as that button.
  QMessageBox::ButtonRole clickedRole() const;
  // True when the accept button was clicked: the answer "yes".
  bool accepted() const { return clickedRole() == QMessageBox::AcceptRole; }

 protected:
  // Either schedules the box's disposal, which happens once control is back in the event loop that was running
  // when the button was clicked, so a caller that waited for the box can still read the answer.
  virtual void onAcceptBtnClick();
  virtual void onRejectBtnClick();
  // Closing by the window button counts as the escape button (the reject button, or the only button).
  void closeEvent(QCloseEvent* event) override;

 private:
  void onButtonClicked(QAbstractButton* button);
};

}  // namespace kestrin::console
