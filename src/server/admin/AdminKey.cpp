// Reading the administrator's channel key at the channel's start; there is no built-in password.
#include "server/admin/AdminKey.hpp"

#include <cstdlib>

#include "common/ipc/Handshake.hpp"
#include "common/utils/passwd.hpp"
#include "server/admin/Accounts.hpp"
#include "server/admin/HandlerSupport.hpp"

namespace kestrin::admin {

Bytes channel_key_at_start(Database& db) {
  if (auto stored = stored_key(db, std::string(kAdminAccount))) return *stored;
  const char* password = std::getenv("KESTRIN_ADMIN_PASSWORD");
  if (password != nullptr && *password != '\0') return hash_password_ipc(password);
  SPDLOG_LOGGER_ERROR(log(), "No administrator row and no KESTRIN_ADMIN_PASSWORD: the admin channel admits nobody");
  return ipc::random_key();
}

}  // namespace kestrin::admin
