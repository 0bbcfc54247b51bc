// The table of message queues: one lock, every operation atomic; logging happens after unlocking.
#include "server/device/Messenger.hpp"

#include <algorithm>
#include <deque>
#include <mutex>
#include <unordered_map>
#include <utility>

#include "common/Logging.hpp"

namespace kestrin {
namespace {

using Queue = std::deque<QueueRecord>;

const std::shared_ptr<spdlog::logger>& messenger_log() {
  static const auto logger = logging::get("Messenger");
  return logger;
}

std::string missing_queue_text(const std::string& recipient) {
  return "No " + recipient + " key in message_queues";
}

void warn_missing(const std::string& recipient) {
  SPDLOG_LOGGER_WARN(messenger_log(), "{}", missing_queue_text(recipient));
}

void error_missing(const std::string& recipient) {
  SPDLOG_LOGGER_ERROR(messenger_log(), "{}", missing_queue_text(recipient));
}

// The one queue that has a size bound; queues under other identifiers grow without a limit here.
const std::string kOperatorQueue = "GUI";

void warn_dropping() {
  SPDLOG_LOGGER_WARN(messenger_log(), "Queue {} holds {} messages: the oldest are dropped", kOperatorQueue,
                     kMaxOperatorMessages);
}

}  // namespace

// The state shared by all threads that use the messenger. Both queues and operator_drops are
// touched only with the mutex held; log calls are made after it is released, so slow logging does
// not hold up other threads.
struct Messenger::Table {
  mutable std::mutex mutex;
  std::unordered_map<std::string, Queue> queues;
  // Messages dropped from the operator's queue since it was last full: its burst is logged once as it begins and
  // once, with the count, when the queue is next taken from.
  std::size_t operator_drops = 0;

  // Keeps the operator's queue within its bound (under the lock); true when this drop begins a burst.
  bool bound_operator_queue(const std::string& recipient, Queue& queue) {
    bool began = false;
    // A loop, because extend can overshoot by several records at once. If a full queue gets 3
    // more, the 3 oldest go, operator_drops becomes 3 and the result is true. The next append
    // drops one more but returns false, as the count is no longer 0.
    while (recipient == kOperatorQueue && queue.size() > kMaxOperatorMessages) {
      queue.pop_front();
      began = began || operator_drops == 0;
      ++operator_drops;
    }
    return began;
  }

  // Runs `action` on the identifier's queue under the lock; false when there is no queue.
  template <typename Action>
  bool with_queue(const std::string& identifier, Action action) {
    const std::lock_guard lock(mutex);
    const auto it = queues.find(identifier);
    if (it == queues.end()) return false;
    // The mutex is not recursive, so an action, or a predicate it runs, must not call back into
    // the messenger: it would deadlock. The queue reference must not be kept after the action
    // returns.
    action(it->second);
    return true;
  }
};

nlohmann::json DeviceMessage::to_json() const { return nlohmann::json{{msg_type, message}}; }

Messenger::Messenger() : table_(std::make_unique<Table>()) {}

Messenger::~Messenger() = default;

void Messenger::register_(const std::string& identifier) {
  const std::lock_guard lock(table_->mutex);
  // An existing queue keeps its records, so registering the same identifier again is harmless.
  table_->queues.try_emplace(identifier);
}

bool Messenger::has_message(const std::string& recipient) const {
  bool any = false;
  // A const method can use with_queue because the unique_ptr does not pass its constness on to the
  // table.
  table_->with_queue(recipient, [&](const Queue& queue) { any = !queue.empty(); });
  return any;
}

void Messenger::append(const std::string& recipient, QueueRecord record) {
  bool created = false, dropping = false;
  {
    const std::lock_guard lock(table_->mutex);
    // Unlike append_left and extend, which discard their records when the queue is missing, this
    // creates the queue and keeps the record; the absence is only warned of.
    auto [it, inserted] = table_->queues.try_emplace(recipient);
    it->second.push_back(std::move(record));
    created = inserted;
    dropping = table_->bound_operator_queue(recipient, it->second);
  }
  if (created) warn_missing(recipient);
  if (dropping) warn_dropping();
}

void Messenger::append_left(const std::string& recipient, QueueRecord record) {
  // The record becomes the next one pop_left returns, ahead of all that wait.
  if (!table_->with_queue(recipient, [&](Queue& queue) { queue.push_front(std::move(record)); })) {
    error_missing(recipient);
  }
}

void Messenger::extend(const std::string& recipient, std::vector<QueueRecord> records) {
  bool dropping = false;
  const bool found = table_->with_queue(recipient, [&](Queue& queue) {
    for (auto& record : records) queue.push_back(std::move(record));
    // Trimmed once, after the whole batch is in, so a batch larger than the bound keeps its last
    // records.
    dropping = table_->bound_operator_queue(recipient, queue);
  });
  if (!found) error_missing(recipient);
  if (dropping) warn_dropping();
}

std::optional<QueueRecord> Messenger::pop_left(const std::string& identifier) {
  std::optional<QueueRecord> record;
  std::size_t dropped = 0;
  const bool found = table_->with_queue(identifier, [&](Queue& queue) {
    // Taken and reset before the empty check, so the drops are still reported if remove_if has
    // emptied the queue meanwhile. The reset also lets the next overflow count as a new burst.
    if (identifier == kOperatorQueue) dropped = std::exchange(table_->operator_drops, 0);
    if (queue.empty()) return;
    record = std::move(queue.front());
    queue.pop_front();
  });
  // The caller gets nullopt for a missing queue as for an empty one; only the warning tells them
  // apart.
  if (!found) warn_missing(identifier);
  if (dropped > 0)
    SPDLOG_LOGGER_INFO(messenger_log(), "{} messages for {} were dropped while its queue was full", dropped,
                       identifier);
  return record;
}

std::size_t Messenger::remove_if(const std::string& identifier,
                                 const std::function<bool(const QueueRecord&)>& matches) {
  std::size_t removed = 0;
  // The predicate runs under the lock, so no record can be popped between being matched and being
  // erased. A missing queue gives 0 and is not logged.
  table_->with_queue(identifier, [&](Queue& queue) { removed = std::erase_if(queue, matches); });
  return removed;
}

bool Messenger::any_of(const std::string& identifier, const std::function<bool(const QueueRecord&)>& matches) const {
  bool found = false;
  // The answer holds only for the moment of the call: another thread may change the queue once the
  // lock is released.
  table_->with_queue(identifier, [&](const Queue& queue) { found = std::ranges::any_of(queue, matches); });
  return found;
}

}  // namespace kestrin
