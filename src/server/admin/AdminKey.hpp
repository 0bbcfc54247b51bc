// The administrator row's channel key: read at the channel's start and by the password change, and replaced.
#pragma once
#include <optional>

#include "common/Bytes.hpp"
#include "server/SQLiteConn.hpp"

namespace kestrin::admin {

// The `password` of the `users` row named "admin", or nullopt when there is no such row.
std::optional<Bytes> read_admin_key(SQLiteConnClass& db);

// Stores a new key in the "admin" row; false when no row changed.
bool store_admin_key(SQLiteConnClass& db, const Bytes& key);

// The key the admin channel runs with: the stored one; else that of KESTRIN_ADMIN_PASSWORD; else a random key
// that no password gives (logged at ERROR: the channel then admits nobody).
Bytes channel_key_at_start(SQLiteConnClass& db);

}  // namespace kestrin::admin
