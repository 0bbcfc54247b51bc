// One lock guards the table of clients; it is never held while the "GUI" queue (the messenger's lock) is used.
#include "server/admin/ClientSessions.hpp"

#include <algorithm>

namespace kestrin::admin {

ClientSessions::ClientSessions(Clock clock) : clock_(std::move(clock)) {}

void ClientSessions::forget_idle(TimePoint now) {
  std::erase_if(sessions_, [now](const auto& entry) { return now - entry.second.last_seen > kClientIdleLimit; });
}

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
  if (!sessions_.contains(client) && sessions_.size() >= kMaxClients) forget_longest_idle();
  sessions_[client].last_seen = now;
}

std::optional<DeviceMessage> ClientSessions::next_message(const std::string& client) {
  if (client.empty()) {
    if (!messenger.has_message("GUI")) return std::nullopt;
    const auto record = messenger.pop_left("GUI");
    const auto* message = record ? std::get_if<DeviceMessage>(&*record) : nullptr;
    return message ? std::optional(*message) : std::nullopt;
  }
  const std::lock_guard lock(mutex_);
  const auto session = sessions_.find(client);
  if (session == sessions_.end() || session->second.messages.empty()) return std::nullopt;
  DeviceMessage message = std::move(session->second.messages.front());
  session->second.messages.pop_front();
  return message;
}

const nlohmann::json& ClientSessions::filter(const std::string& client, nlohmann::json response) {
  const std::lock_guard lock(mutex_);
  const auto session = sessions_.find(client);
  ResponseCache& cache = session == sessions_.end() ? shared_cache_ : session->second.cache;
  return cache.filter(std::move(response));
}

void ClientSessions::deliver(const DeviceMessage& message) {
  {
    const TimePoint now = clock_();
    const std::lock_guard lock(mutex_);
    for (auto& [client, session] : sessions_) {
      if (now - session.last_seen > kClientIdleLimit) continue;
      session.messages.push_back(message);
      if (session.messages.size() > kMaxOperatorMessages) session.messages.pop_front();
    }
  }
  messenger.append("GUI", message);
}

void ClientSessions::forget_answers() {
  const std::lock_guard lock(mutex_);
  shared_cache_.clear();
  for (auto& [client, session] : sessions_) session.cache.clear();
}

void ClientSessions::reset_for_tests() {
  const std::lock_guard lock(mutex_);
  shared_cache_.clear();
  sessions_.clear();
}

ClientSessions& client_sessions() {
  static ClientSessions sessions;
  return sessions;
}

void tell_operators(const DeviceMessage& message) { client_sessions().deliver(message); }

}  // namespace kestrin::admin
