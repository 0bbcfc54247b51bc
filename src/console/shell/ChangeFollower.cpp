// The change follower.
#include "console/shell/ChangeFollower.hpp"

#include <algorithm>

#include <QTimer>

#include "common/ipc/Errors.hpp"
#include "console/Requests.hpp"
#include "console/shell/FailureHook.hpp"

namespace kestrin::console {

namespace {

// Polls the service for changes in a loop driven by a single-shot timer on the object's own
// thread. restart() and stop() fire the interrupt from the caller's thread and queue the rest;
// follow() then clears the cursor and starts polling. The cursor of each answer goes into the next
// request, so the service can tell what is new.
constexpr int kFirstRetryMs = 1000;
constexpr int kLongestRetryMs = 16000;

}  // namespace

ChangeFollower::ChangeFollower(QObject* parent) : QObject(parent), next_(new QTimer(this)) {
  qRegisterMetaType<ChannelAccess>("ChannelAccess");
  next_->setSingleShot(true);
  connect(next_, &QTimer::timeout, this, &ChangeFollower::pollOnce);
}

// One failure gives 1000 ms, three give 4000, five or more 16000.
int ChangeFollower::retryDelayMs(int failures) {
  int delay = kFirstRetryMs;
  for (int i = 1; i < failures && delay < kLongestRetryMs; ++i) delay *= 2;
  return std::min(delay, kLongestRetryMs);
}

void ChangeFollower::restart(const ChannelAccess& access) {
  // Fired directly, since a poll may be blocking the follower's thread and the queued follow()
  // could not run until it ended.
  interrupt_.fire();
  QMetaObject::invokeMethod(this, [this, access] { follow(access); }, Qt::QueuedConnection);
}

void ChangeFollower::stop() {
  interrupt_.fire();
  QMetaObject::invokeMethod(next_, qOverload<>(&QTimer::stop), Qt::QueuedConnection);
}

void ChangeFollower::follow(const ChannelAccess& access) {
  interrupt_.reset();
  access_ = access;
  cursor_ = Mapping();
  failures_ = 0;
  schedule(0);
}

Mapping ChangeFollower::request() const {
  Mapping request = requests::changes(cursor_);
  request["client"] = access_.clientId;
  return request;
}

void ChangeFollower::schedule(int delayMs) { next_->start(delayMs); }

// A held poll is answered when something changes or its wait runs out; the time limit only guards against a
// service that never answers.
void ChangeFollower::pollOnce() {
  Mapping answer;
  try {
    answer = ipc::request(access_.port, access_.key, request(), ipc::kClientTimeLimit, interrupt_);
  } catch (const ipc::Interrupted&) {
    // Nothing is scheduled here: after a restart the queued follow() does it, after a stop polling
    // has to rest.
    return;
  } catch (const ipc::ChannelError&) {
    emit connectionLost();
    schedule(retryDelayMs(++failures_));
    return;
  } catch (...) {
    reportFailure(std::current_exception());
    return;
  }
  failures_ = 0;
  if (!answer.is_object() || !answer.contains(keys::cursor)) {
    emit changesUnsupported(answer);
    return;
  }
  cursor_ = answer[keys::cursor];
  emit changesReceived(answer);
  schedule(0);
}

}  // namespace kestrin::console
