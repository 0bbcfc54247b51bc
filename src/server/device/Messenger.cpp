// The process-wide message queues: one table, one lock, every operation atomic; logging happens after unlocking.
#include "server/device/Messenger.hpp"

#include <algorithm>
#include <deque>
#include <mutex>
#include <unordered_map>
#include <utility>

#include "common/Logging.hpp"

namespace kestrin {

Messenger messenger;

namespace {

using Queue = std::deque<QueueRecord>;

std::unordered_map<std::string, Queue>& queues() {
  static std::unordered_map<std::string, Queue> table;
  return table;
}

std::mutex& queues_mutex() {
  static std::mutex mutex;
  return mutex;
}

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

const std::string kOperatorQueue = "GUI";

// Messages dropped from the operator's queue since it was last full: its burst is logged once as it begins and
// once, with the count, when the queue is next taken from. Guarded by the queues' lock.
std::size_t& operator_drops() {
  static std::size_t dropped = 0;
  return dropped;
}

// Keeps the operator's queue within its bound (under the lock); true when this drop begins a burst.
bool bound_operator_queue(const std::string& recipient, Queue& queue) {
  bool began = false;
  while (recipient == kOperatorQueue && queue.size() > kMaxOperatorMessages) {
    queue.pop_front();
    began = began || operator_drops() == 0;
    ++operator_drops();
  }
  return began;
}

void warn_dropping() {
  SPDLOG_LOGGER_WARN(messenger_log(), "Queue {} holds {} messages: the oldest are dropped", kOperatorQueue,
                     kMaxOperatorMessages);
}

// Runs `action` on the identifier's queue under the lock; false when there is no queue.
template <typename Action>
bool with_queue(const std::string& identifier, Action action) {
  std::lock_guard lock(queues_mutex());
  const auto it = queues().find(identifier);
  if (it == queues().end()) return false;
  action(it->second);
  return true;
}

std::optional<QueueRecord> take(const std::string& identifier, bool from_front) {
  std::optional<QueueRecord> record;
  std::size_t dropped = 0;
  const bool found = with_queue(identifier, [&](Queue& queue) {
    if (identifier == kOperatorQueue) dropped = std::exchange(operator_drops(), 0);
    if (queue.empty()) return;
    if (from_front) {
      record = std::move(queue.front());
      queue.pop_front();
    } else {
      record = std::move(queue.back());
      queue.pop_back();
    }
  });
  if (!found) warn_missing(identifier);
  if (dropped > 0)
    SPDLOG_LOGGER_INFO(messenger_log(), "{} messages for {} were dropped while its queue was full", dropped,
                       identifier);
  return record;
}

}  // namespace

nlohmann::json DeviceMessage::to_json() const { return nlohmann::json{{msg_type, message}}; }

void Messenger::register_(const std::string& identifier) {
  std::lock_guard lock(queues_mutex());
  queues().try_emplace(identifier);
}

void Messenger::delete_(const std::string& identifier) {
  std::lock_guard lock(queues_mutex());
  const auto it = queues().find(identifier);
  if (it != queues().end() && it->second.empty()) queues().erase(it);
}

bool Messenger::is_online(const std::string& identifier) const {
  std::lock_guard lock(queues_mutex());
  return queues().contains(identifier);
}

bool Messenger::has_message(const std::string& recipient) const {
  bool any = false;
  with_queue(recipient, [&](const Queue& queue) { any = !queue.empty(); });
  return any;
}

void Messenger::append(const std::string& recipient, QueueRecord record) {
  bool created = false, dropping = false;
  {
    std::lock_guard lock(queues_mutex());
    auto [it, inserted] = queues().try_emplace(recipient);
    it->second.push_back(std::move(record));
    created = inserted;
    dropping = bound_operator_queue(recipient, it->second);
  }
  if (created) warn_missing(recipient);
  if (dropping) warn_dropping();
}

void Messenger::append_left(const std::string& recipient, QueueRecord record) {
  if (!with_queue(recipient, [&](Queue& queue) { queue.push_front(std::move(record)); })) error_missing(recipient);
}

void Messenger::extend(const std::string& recipient, std::vector<QueueRecord> records) {
  bool dropping = false;
  const bool found = with_queue(recipient, [&](Queue& queue) {
    for (auto& record : records) queue.push_back(std::move(record));
    dropping = bound_operator_queue(recipient, queue);
  });
  if (!found) error_missing(recipient);
  if (dropping) warn_dropping();
}

std::optional<QueueRecord> Messenger::pop(const std::string& identifier) { return take(identifier, false); }

std::optional<QueueRecord> Messenger::pop_left(const std::string& identifier) { return take(identifier, true); }

std::size_t Messenger::remove_if(const std::string& identifier,
                                 const std::function<bool(const QueueRecord&)>& matches) {
  std::size_t removed = 0;
  with_queue(identifier, [&](Queue& queue) { removed = std::erase_if(queue, matches); });
  return removed;
}

bool Messenger::any_of(const std::string& identifier, const std::function<bool(const QueueRecord&)>& matches) const {
  bool found = false;
  with_queue(identifier, [&](const Queue& queue) { found = std::ranges::any_of(queue, matches); });
  return found;
}

void Messenger::reset_for_tests() {
  std::lock_guard lock(queues_mutex());
  queues().clear();
  operator_drops() = 0;
}

}  // namespace kestrin
