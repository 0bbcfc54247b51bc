// Reading and replacing the administrator's channel key; there is no built-in password.
#include "server/admin/AdminKey.hpp"

#include <cstdlib>

#include "common/ipc/Handshake.hpp"
#include "common/utils/passwd.hpp"
#include "server/admin/HandlerSupport.hpp"

namespace kestrin::admin {

std::optional<Bytes> read_admin_key(SQLiteConnClass& db) {
  const auto row = db.fetchone("SELECT password FROM users WHERE user_name = ?", {std::string("admin")});
  if (!row) return std::nullopt;
  return std::get<Bytes>(row->at(0));
}

bool store_admin_key(SQLiteConnClass& db, const Bytes& key) {
  return db.execute("UPDATE users SET password = ? WHERE user_name = ?", {key, std::string("admin")}) > 0;
}

Bytes channel_key_at_start(SQLiteConnClass& db) {
  if (auto stored = read_admin_key(db)) return *stored;
  const char* password = std::getenv("KESTRIN_ADMIN_PASSWORD");
  if (password != nullptr && *password != '\0') return hash_password_ipc(password);
  SPDLOG_LOGGER_ERROR(log(), "No administrator row and no KESTRIN_ADMIN_PASSWORD: the admin channel admits nobody");
  return ipc::random_key();
}

}  // namespace kestrin::admin
