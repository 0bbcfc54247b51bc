// Drives the modal dialogs of a test as a person would: each step waits for its kind of window to become the
// active modal widget, then acts on it (types, clicks). Steps run in order; a window no step expects is recorded.
#pragma once
#include <functional>
#include <deque>

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QWidget>

namespace kestrin::console::testing {

class ModalDriver : public QObject {
  Q_OBJECT
 public:
  using Match = std::function<bool(QWidget*)>;
  using Act = std::function<void(QWidget*)>;

  ModalDriver();

  // Adds a step: when the active modal widget satisfies `match`, `act` runs on it once.
  ModalDriver& then(Match match, Act act);
  // A modal window that stays open under the steps (a settings window whose pages open dialogs): never acted on.
  ModalDriver& ignore(QWidget* window);
  // True once every step has run (guarded wait).
  bool waitDone(int timeoutMs = 30000);
  int stepsLeft() const { return static_cast<int>(steps_.size()); }
  // Modal windows that appeared when no step expected them (class name and title); each was closed.
  const QStringList& unexpected() const { return unexpected_; }

  // Common steps.
  static Match isLoginDialog();
  static Match isBox(const QString& objectName = {});
  // Logs in as "admin" (the operator field emptied), or as the named operator.
  static Act typePasswordAndLogIn(const QString& password);
  static Act logInAs(const QString& operatorName, const QString& password);
  static Act clickButton(const QString& text);

 private:
  void poll();

  std::deque<std::pair<Match, Act>> steps_;
  QPointer<QWidget> lastHandled_;
  QList<QPointer<QWidget>> ignored_;
  QStringList unexpected_;
  QTimer timer_;
};

}  // namespace kestrin::console::testing
