// The marks of device_user_lists: one row per device registered through the service, its read_at set once its
// list was uploaded.
#include "server/users/UserLists.hpp"

namespace kestrin::users {

void create_user_lists_table(Database& db) {
  db.execute("CREATE TABLE IF NOT EXISTS device_user_lists (imei TEXT PRIMARY KEY, read_at TEXT)");
}

bool list_read(Database& db, const std::string& imei) {
  return !db.fetchone("SELECT 1 FROM device_user_lists WHERE imei = ? AND read_at IS NULL", {imei}).has_value();
}

DbStatement list_unread(const std::string& imei) {
  return {"INSERT INTO device_user_lists (imei, read_at) VALUES (?1, NULL)"
          " ON CONFLICT (imei) DO UPDATE SET read_at = NULL",
          {imei}};
}

DbStatement list_read_at(const std::string& imei, const std::string& read_at) {
  return {"UPDATE device_user_lists SET read_at = ?2 WHERE imei = ?1", {imei, read_at}};
}

DbStatement forget_list(const std::string& imei) { return {"DELETE FROM device_user_lists WHERE imei = ?1", {imei}}; }

}  // namespace kestrin::users
