// Acting on a modal dialog or popup menu that the code under test opens and waits for, as a person would.
#pragma once
#include <functional>
#include <utility>

#include <QAbstractButton>
#include <QApplication>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>

namespace kestrin::console::testing {

// From construction on, watches for a widget that `find` returns (the active modal dialog, the open popup) and
// runs `act` on it once. Checks run from the event loop of whatever waits for that widget; they stop after the
// first hit, after a generous guard time, or when the watch is destroyed.
class WidgetWatch {
 public:
  WidgetWatch(std::function<QWidget*()> find, std::function<void(QWidget*)> act) {
    elapsed_.start();
    QObject::connect(&timer_, &QTimer::timeout, [this, find = std::move(find), act = std::move(act)] {
      QWidget* widget = find();
      if (widget == nullptr || !widget->isVisible()) {
        if (elapsed_.elapsed() > 30000) timer_.stop();
        return;
      }
      timer_.stop();
      ++hits_;
      act(widget);
    });
    timer_.start(5);
  }

  // Acts on the next modal dialog.
  static std::function<QWidget*()> modal() {
    return [] { return QApplication::activeModalWidget(); };
  }
  // Acts on the next popup (a menu shown with exec).
  static std::function<QWidget*()> popup() {
    return [] { return QApplication::activePopupWidget(); };
  }

  // How many widgets were acted on (0 or 1).
  int hits() const { return hits_; }

 private:
  QTimer timer_;
  QElapsedTimer elapsed_;
  int hits_ = 0;
};

// The button of `parent` with this text, or nullptr.
inline QAbstractButton* buttonWithText(QWidget* parent, const QString& text) {
  for (QAbstractButton* button : parent->findChildren<QAbstractButton*>()) {
    if (button->text() == text) return button;
  }
  return nullptr;
}

// A standard button (Ok, Cancel) of the dialog's button box, or nullptr.
inline QAbstractButton* standardButton(QWidget* dialog, QDialogButtonBox::StandardButton which) {
  auto* box = dialog->findChild<QDialogButtonBox*>();
  return box == nullptr ? nullptr : box->button(which);
}

}  // namespace kestrin::console::testing
