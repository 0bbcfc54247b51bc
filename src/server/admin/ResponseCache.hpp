// The admin listener's response cache: an unchanged polled list is answered with the empty mapping.
#pragma once
#include <nlohmann/json.hpp>

namespace kestrin::admin {

class ResponseCache {
 public:
  // What to send for a response: the response itself when it carries status_msg, info_msg, deviceList,
  // message, config, messages or cursor, is a proposed slot (free_slot_<IMEI>), or differs from the last response
  // sent (it then becomes the cache); else {}.
  // The reference is valid until the next call: the response is kept, not copied (a device list can be large).
  const nlohmann::json& filter(nlohmann::json response);

  // Forgets the last response: the next one is sent whatever it is.
  void clear() { last_sent_ = nlohmann::json::object(); }

 private:
  nlohmann::json last_sent_ = nlohmann::json::object();
  const nlohmann::json nothing_ = nlohmann::json::object();
};

}  // namespace kestrin::admin
