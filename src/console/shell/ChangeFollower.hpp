// The change follower: keeps one long poll of the service's `changes` running on a connection and thread of its
// own, so that every view follows the devices, the alerts and the operator messages as they change.
#pragma once
#include <QObject>

#include "common/ipc/Client.hpp"
#include "console/Mapping.hpp"
#include "console/shell/ChannelAccess.hpp"

class QTimer;

namespace kestrin::console {

class ChangeFollower : public QObject {
  Q_OBJECT
 public:
  explicit ChangeFollower(QObject* parent = nullptr);

  // The pause before the next try after `failures` failed tries in a row: 1 s, doubling, at most 16 s.
  static int retryDelayMs(int failures);

  // Follows from a full answer with a login's access, ending the poll held for an earlier one. Safe from any thread.
  void restart(const ChannelAccess& access);
  // Ends the poll in progress at once and follows no more until restart(). Safe from any thread.
  void stop();

 signals:
  // An answer of `changes`: the full state, or what changed since the last answer.
  void changesReceived(const kestrin::console::Mapping& answer);
  // The service answered without a cursor: it does not know `changes` (the answer may still carry a message).
  void changesUnsupported(const kestrin::console::Mapping& answer);
  // A try failed on the connection; the next comes after retryDelayMs().
  void connectionLost();

 private:
  void follow(const ChannelAccess& access);
  // One exchange, then the next one scheduled: at once after an answer, later after a failure.
  void pollOnce();
  Mapping request() const;
  void schedule(int delayMs);

  ChannelAccess access_;
  Mapping cursor_;
  int failures_ = 0;
  QTimer* next_;
  ipc::Interrupt interrupt_;
};

}  // namespace kestrin::console
