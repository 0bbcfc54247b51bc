// The administrator's channel key as the admin channel reads it at its start.
#pragma once
#include "common/Bytes.hpp"
#include "server/db/Database.hpp"

namespace kestrin::admin {

// The key "admin" logs in with for the channel's life: the stored one; else that of KESTRIN_ADMIN_PASSWORD; else a
// random key that no password gives (logged at ERROR: "admin" then cannot log in).
Bytes channel_key_at_start(Database& db);

}  // namespace kestrin::admin
