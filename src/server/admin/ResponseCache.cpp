// Whole-mapping comparison with the last response sent to any console.
#include "server/admin/ResponseCache.hpp"

namespace kestrin::admin {
namespace {

// A proposed slot answers an operator's action, not a poll: the same slot proposed twice is sent twice.
bool is_slot_proposal(const nlohmann::json& response) {
  return response.is_object() && response.size() == 1 && response.begin().key().starts_with("free_slot_");
}

bool always_sent(const nlohmann::json& response) {
  for (const char* key : {"status_msg", "info_msg", "deviceList", "message", "config", "messages", "cursor"}) {
    if (response.contains(key)) return true;
  }
  return is_slot_proposal(response);
}

}  // namespace

const nlohmann::json& ResponseCache::filter(nlohmann::json response) {
  if (!always_sent(response) && response == last_sent_) return nothing_;
  last_sent_ = std::move(response);
  return last_sent_;
}

}  // namespace kestrin::admin
