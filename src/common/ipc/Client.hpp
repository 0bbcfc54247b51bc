// The admin channel client: one blocking request/response exchange with the service on 127.0.0.1.
#pragma once
#include <chrono>

#include <nlohmann/json.hpp>

#include "common/Bytes.hpp"
#include "common/ipc/Transport.hpp"

namespace kestrin::ipc {

// Generous: a request may wait for the database while devices are being served.
inline constexpr Duration kClientTimeLimit = std::chrono::seconds(120);

// Connects, authenticates with the channel key, sends the request mapping and returns the response mapping.
// Blocks the calling thread (safe from any thread: each call runs its own event loop).
// Throws ConnectionRefused, AuthenticationFailed, ConnectionLost (ended or silent before a complete response)
// or ProtocolError.
nlohmann::json request(unsigned short port, const Bytes& key, const nlohmann::json& request_mapping,
                       Duration limit = kClientTimeLimit);

}  // namespace kestrin::ipc
