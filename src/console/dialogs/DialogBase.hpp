// The console's dialog base: the window icon, disposal on close, and the accept and reject steps; subclasses build
// their own content and buttons.
#pragma once
#include <QDialog>

namespace kestrin::console {

class DialogBase : public QDialog {
  Q_OBJECT
 public:
  // Sets the window icon and arranges the dialog's disposal when it closes (deferred, so a caller that waited
  // for it can still read its values). The most derived class calls setupUI() at the end of its constructor:
  // a virtual call from this constructor would not reach the subclass.
  explicit DialogBase(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::Window);

 protected:
  // Builds the subclass's content and its buttons.
  virtual void setupUI() = 0;
  virtual void onAcceptBtnClick();
  virtual void onRejectBtnClick();
};

}  // namespace kestrin::console
