// The admin listener's response cache: an unchanged polled list is answered with the empty mapping.
#pragma once
#include <nlohmann/json.hpp>

namespace kestrin::admin {

class ResponseCache {
 public:
  // What to send for a response: the response itself when it carries status_msg, info_msg, deviceList,
  // message or config, or differs from the last response sent (it then becomes the cache); else {}.
  nlohmann::json filter(nlohmann::json response);

 private:
  nlohmann::json last_sent_ = nlohmann::json::object();
};

}  // namespace kestrin::admin
