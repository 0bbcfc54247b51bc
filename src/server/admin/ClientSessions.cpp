// One lock guards the table of clients; it is never held while the "GUI" queue (the messenger's lock) is used.
#include "server/admin/ClientSessions.hpp"

#include <algorithm>
#include <iterator>

namespace kestrin::admin {

ClientSessions::ClientSessions(Messenger& messenger, Clock clock) : messenger_(messenger), clock_(std::move(clock)) {}

// Runs under the caller's lock. The comparison is strict, so a client idle for exactly
// kClientIdleLimit stays.
void ClientSessions::forget_idle(TimePoint now) {
  std::erase_if(sessions_, [now](const auto& entry) { return now - entry.second.last_seen > kClientIdleLimit; });
}

// Runs under the caller's lock. A linear scan is enough for a table bounded by kMaxClients; the
// end check matters because erasing end() is undefined.
void ClientSessions::forget_longest_idle() {
  const auto oldest = std::min_element(sessions_.begin(), sessions_.end(), [](const auto& a, const auto& b) {
    return a.second.last_seen < b.second.last_seen;
  });
  if (oldest != sessions_.end()) sessions_.erase(oldest);
}

void ClientSessions::seen(const std::string& client) {
  if (client.empty()) return;
  const TimePoint now = clock_();
  const std::lock_guard lock(mutex_);
  forget_idle(now);
  // Expired clients are gone by now, so a live one is dropped only when the table is still full.
  // With 64 clients, a known id evicts nobody, while a 65th evicts one and the table stays at 64.
  if (!sessions_.contains(client) && sessions_.size() >= kMaxClients) forget_longest_idle();
  sessions_[client].last_seen = now;
}

std::optional<DeviceMessage> ClientSessions::next_shared_message() {
  if (!messenger_.has_message("GUI")) return std::nullopt;
  // The record leaves the queue whatever its type; one that is not a DeviceMessage gives nullopt.
  const auto record = messenger_.pop_left("GUI");
  const auto* message = record ? std::get_if<DeviceMessage>(&*record) : nullptr;
  return message ? std::optional(*message) : std::nullopt;
}

std::vector<DeviceMessage> ClientSessions::take_messages(const std::string& client) {
  const std::lock_guard lock(mutex_);
  const auto session = sessions_.find(client);
  if (session == sessions_.end()) return {};
  std::vector<DeviceMessage> messages(std::make_move_iterator(session->second.messages.begin()),
                                      std::make_move_iterator(session->second.messages.end()));
  session->second.messages.clear();
  return messages;
}

const nlohmann::json& ClientSessions::filter(const std::string& client, nlohmann::json response) {
  const std::lock_guard lock(mutex_);
  const auto session = sessions_.find(client);
  ResponseCache& cache = session == sessions_.end() ? shared_cache_ : session->second.cache;
  return cache.filter(std::move(response));
}

void ClientSessions::deliver(const DeviceMessage& message, const std::optional<std::string>& result_for) {
  receive(message, result_for);
  Relay relay;
  {
    const std::lock_guard lock(mutex_);
    // Copied under the lock and called after it, so a relay that calls back into this class does
    // not deadlock.
    relay = relay_;
  }
  if (relay) relay(message, result_for);
}

void ClientSessions::share_with(Relay relay) {
  const std::lock_guard lock(mutex_);
  relay_ = std::move(relay);
}

void ClientSessions::receive(const DeviceMessage& message, const std::optional<std::string>& result_for) {
  std::function<void()> notify;
  {
    // Read before the lock, so a concurrent `seen` may store a later time; the difference is then
    // negative and the client counts as active.
    const TimePoint now = clock_();
    const std::lock_guard lock(mutex_);
    for (auto& [client, session] : sessions_) {
      // Skipped, not erased: only `seen` removes sessions.
      if (now - session.last_seen > kClientIdleLimit) continue;
      DeviceMessage& queued = session.messages.emplace_back(message);
      // An empty `result_for` matches no session, since `seen` refuses the empty id, so every
      // client gets "status_msg".
      if (result_for) queued.msg_type = client == *result_for ? "info_msg" : "status_msg";
      // One message is added at a time, so dropping one, the oldest, restores the limit.
      if (session.messages.size() > kMaxOperatorMessages) session.messages.pop_front();
    }
    notify = notify_;
  }
  messenger_.append("GUI", message);
  // Last, so that whoever it wakes finds the message already queued.
  if (notify) notify();
}

void ClientSessions::on_message(std::function<void()> notify) {
  const std::lock_guard lock(mutex_);
  notify_ = std::move(notify);
}

void ClientSessions::forget_answers() {
  const std::lock_guard lock(mutex_);
  shared_cache_.clear();
  // Sessions and their waiting messages stay.
  for (auto& [client, session] : sessions_) session.cache.clear();
}

}  // namespace kestrin::admin
