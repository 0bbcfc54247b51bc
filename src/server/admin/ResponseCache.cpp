// Whole-mapping comparison with the last response sent to any console.
#include "server/admin/ResponseCache.hpp"

namespace kestrin::admin {
namespace {

bool always_sent(const nlohmann::json& response) {
  for (const char* key : {"status_msg", "info_msg", "deviceList", "message", "config", "messages", "cursor"}) {
    if (response.contains(key)) return true;
  }
  return false;
}

}  // namespace

const nlohmann::json& ResponseCache::filter(nlohmann::json response) {
  if (!always_sent(response) && response == last_sent_) return nothing_;
  last_sent_ = std::move(response);
  return last_sent_;
}

}  // namespace kestrin::admin
