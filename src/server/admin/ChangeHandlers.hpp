// The `changes` request: what changed in the devices and alerts since the client's cursor, or the whole state.
#pragma once
#include <chrono>

#include <nlohmann/json.hpp>

#include "server/db/Database.hpp"
#include "server/host/ServiceState.hpp"

namespace kestrin::admin {

inline constexpr std::chrono::seconds kLongestWait{25};

// How long a `changes` request may be held while nothing changes: its `wait` (whole seconds, 0 to 25), else 25.
// Throws std::invalid_argument for another value and nlohmann::json::type_error for another type.
std::chrono::seconds changes_wait(const nlohmann::json& data);

// {"cursor": ...} with, after a known cursor in the service's journal, the keys of what changed ("devices",
// "removed", "seen", "alerts", "alert_settings", each only when there is something); else "full": true with
// "deviceList", "alerts" and "alert_settings" as their own requests answer them.
nlohmann::json handle_changes(const nlohmann::json& data, Database& db, ServiceState& service);

// True for an answer that says only that nothing changed: the listener then holds the request.
bool nothing_changed(const nlohmann::json& answer);

}  // namespace kestrin::admin
