// The modal dialog driver of the console tests.
#include "ModalDriver.hpp"

#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <gtest/gtest.h>

#include "console/dialogs/LogInDialog.hpp"
#include "console/dialogs/MsgBoxBase.hpp"

namespace kestrin::console::testing {

// A 10 ms timer looks for the dialog because a modal exec() runs its own event loop: timer events
// are still delivered there, so poll() can act while the test's call is blocked.
ModalDriver::ModalDriver() {
  timer_.setInterval(10);
  connect(&timer_, &QTimer::timeout, this, &ModalDriver::poll);
  timer_.start();
}

ModalDriver& ModalDriver::then(Match match, Act act) {
  steps_.emplace_back(std::move(match), std::move(act));
  return *this;
}

ModalDriver& ModalDriver::ignore(QWidget* window) {
  ignored_.push_back(window);
  return *this;
}

// qWaitFor keeps processing events, so the timer goes on polling during the wait; a timeout
// returns false with the remaining steps still queued.
bool ModalDriver::waitDone(int timeoutMs) { return QTest::qWaitFor([this] { return steps_.empty(); }, timeoutMs); }

void ModalDriver::poll() {
  QWidget* modal = QApplication::activeModalWidget();
  // A window already acted on may still be closing: the next step waits for a new one.
  if (modal == nullptr || modal == lastHandled_ || !modal->isVisible() || ignored_.contains(modal)) return;
  // Noted before the act runs, since the act may start an event loop in which poll() meets the
  // same window again.
  lastHandled_ = modal;
  if (steps_.empty() || !steps_.front().first(modal)) {
    // A window no step expects: counted and closed, so that the test goes on and can report it.
    unexpected_.push_back(modal->metaObject()->className() + QStringLiteral(" ") + modal->windowTitle());
    modal->close();
    return;
  }
  // Taken off the queue before it is called: if the act opens another dialog, the nested poll()
  // must find the following step in front.
  auto act = std::move(steps_.front().second);
  steps_.pop_front();
  act(modal);
}

ModalDriver::Match ModalDriver::isLoginDialog() {
  return [](QWidget* w) { return qobject_cast<LogInDialog*>(w) != nullptr; };
}

ModalDriver::Match ModalDriver::isBox(const QString& objectName) {
  return [objectName](QWidget* w) {
    return qobject_cast<MsgBoxBase*>(w) != nullptr && (objectName.isEmpty() || w->objectName() == objectName);
  };
}

ModalDriver::Act ModalDriver::typePasswordAndLogIn(const QString& password) { return logInAs({}, password); }

ModalDriver::Act ModalDriver::logInAs(const QString& operatorName, const QString& password) {
  return [operatorName, password](QWidget* w) {
    auto* name = w->findChild<QLineEdit*>(QStringLiteral("operatorEdit"));
    // Clears any prefilled name; an empty operatorName then leaves the field empty.
    name->selectAll();
    QTest::keyClick(name, Qt::Key_Delete);
    QTest::keyClicks(name, operatorName);
    QTest::keyClicks(w->findChild<QLineEdit*>(QStringLiteral("passwordEdit")), password);
    clickButton(QStringLiteral("Авторизуватись"))(w);
  };
}

ModalDriver::Act ModalDriver::clickButton(const QString& text) {
  return [text](QWidget* w) {
    for (auto* button : w->findChildren<QAbstractButton*>()) {
      if (button->text() == text) {
        QTest::mouseClick(button, Qt::LeftButton);
        // Leaves at once, as the click may have closed the dialog that owns these buttons.
        return;
      }
    }
    ADD_FAILURE() << "no button " << text.toStdString() << " in " << w->metaObject()->className();
  };
}

}  // namespace kestrin::console::testing
