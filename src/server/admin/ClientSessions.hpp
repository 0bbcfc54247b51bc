// Per-client state of the admin channel: each client id's response cache and operator-message queue, bounded
// and expiring. Requests without an id share the listener's cache and the "GUI" queue, as before ids existed.
#pragma once
#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "server/device/Messenger.hpp"
#include "server/admin/ResponseCache.hpp"

namespace kestrin::admin {

inline constexpr std::size_t kMaxClients = 64;
inline constexpr std::chrono::minutes kClientIdleLimit{10};

// The admin thread makes and forgets clients and filters their answers; any thread delivers messages.
class ClientSessions {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;
  using Clock = std::function<TimePoint()>;

  // Requests without an id take their messages from the "GUI" queue of `messenger`.
  explicit ClientSessions(Messenger& messenger, Clock clock = std::chrono::steady_clock::now);

  // Notes a request of the client now, making its state when it is new. A client idle past the limit is
  // forgotten, and beyond kMaxClients the one idle longest. The empty id (the shared state) is always there.
  void seen(const std::string& client);

  // The shared state's next message, taken from the "GUI" queue.
  std::optional<DeviceMessage> next_shared_message();
  // Every message waiting for the client with an id, oldest first.
  std::vector<DeviceMessage> take_messages(const std::string& client);

  // ResponseCache::filter with the client's own cache (the shared one for the empty id or a forgotten client).
  // The reference is valid until the next call from the admin thread.
  const nlohmann::json& filter(const std::string& client, nlohmann::json response);

  // The one way a message for operators is sent: queued for every client seen within the idle limit, then on
  // "GUI" for the shared state. A command's result (`result_for` naming the client that sent the command, empty for
  // none) is an "info_msg" for that client and a "status_msg" for the others; "GUI" gets it as it is.
  // The relay hears of it too.
  void deliver(const DeviceMessage& message, const std::optional<std::string>& result_for = std::nullopt);
  // A message delivered by another gateway on the database: delivered here as by `deliver`, and not relayed again.
  void receive(const DeviceMessage& message, const std::optional<std::string>& result_for);

  // Called with every message delivered here, on the delivering thread: how the operators of the other gateways
  // on the database hear of it. Empty: none.
  using Relay = std::function<void(const DeviceMessage&, const std::optional<std::string>& result_for)>;
  void share_with(Relay relay);

  // Called after each delivery, on the delivering thread.
  void on_message(std::function<void()> notify);

  // Empties every response cache: a new listener starts with nothing sent.
  void forget_answers();

 private:
  struct Session {
    ResponseCache cache;
    std::deque<DeviceMessage> messages;
    TimePoint last_seen;
  };

  void forget_idle(TimePoint now);
  void forget_longest_idle();

  Messenger& messenger_;
  Clock clock_;
  std::mutex mutex_;
  ResponseCache shared_cache_;
  std::map<std::string, Session> sessions_;
  std::function<void()> notify_;
  Relay relay_;
};

}  // namespace kestrin::admin
