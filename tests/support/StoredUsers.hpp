// A device's users as the tests read and set them: the device's rows as a table of the fifteen columns, writes
// that count on the device's change count as the service's own do, and the per-device users tables of the
// earlier layout that the migration takes over.
#pragma once
#include <filesystem>
#include <string>
#include <vector>

#include "common/User.hpp"
#include "server/db/Database.hpp"
#include "server/db/Schema.hpp"
#include "server/users/UsersTable.hpp"

namespace kestrin::testing {

// "(SELECT <the fifteen columns> FROM device_users WHERE imei = '<IMEI>') AS listed", to read a device's users
// as its own table was read: SELECT * FROM users_of(IMEI) ORDER BY row_id.
inline std::string users_of(const std::string& imei) {
  return std::string("(SELECT ") + users::kColumns + " FROM device_users WHERE imei = '" + imei + "') AS listed";
}

// Runs a statement on the device's users (naming the device as imei = ?1) as the service's writes run.
inline std::int64_t write_users(Database& db, const std::string& imei, const std::string& sql,
                                DbParams params = {}) {
  params.insert(params.begin(), imei);
  return users::on_device(db, imei, {sql, std::move(params)});
}

// Stores the user as it is, its action and status included.
inline void store_user(Database& db, const std::string& imei, const UserRecord& u) {
  write_users(db, imei,
              "INSERT INTO device_users (imei, user_id, phone, user_type, daily_attempts, left_attempts, whitelist,"
              " note_1, note_2, temp_access_from, temp_access_to, working_days, working_hours, action, status)"
              " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15)",
              {u.user_id, u.phone, u.user_type, u.daily_attempts, u.left_attempts, u.whitelist, u.note_1, u.note_2,
               u.temp_access_from, u.temp_access_to, u.working_days, u.working_hours, u.action, u.status});
}

// The statements that made a device's users table in the earlier layout: the table, then its two indexes.
inline std::vector<std::string> old_users_table_sql(const std::string& imei) {
  const std::string table = "users_" + imei;
  return {
      "CREATE TABLE " + table +
          " (row_id INTEGER PRIMARY KEY, user_id INTEGER NOT NULL UNIQUE, phone TEXT NOT NULL, "
          "user_type INTEGER NOT NULL DEFAULT 0, daily_attempts INTEGER NOT NULL DEFAULT 0, "
          "left_attempts INTEGER NOT NULL DEFAULT 0, whitelist INTEGER NOT NULL DEFAULT 0, note_1 TEXT DEFAULT '', "
          "note_2 TEXT DEFAULT '', temp_access_from TEXT DEFAULT '', temp_access_to TEXT DEFAULT '', "
          "working_days TEXT DEFAULT '', working_hours TEXT DEFAULT '', action INTEGER DEFAULT 0, "
          "status INTEGER DEFAULT 0)",
      "CREATE INDEX action_index_" + imei + " ON " + table + " (action)",
      "CREATE INDEX user_type_index_" + imei + " ON " + table + " (user_type)",
  };
}

// A database of the earlier layout: the devices registered in this order, each with its own users table holding
// `users` (row_id from 1, in this order).
inline void make_old_layout(const std::filesystem::path& path, const std::vector<std::string>& imeis,
                            const std::vector<UserRecord>& users) {
  const auto db = open_db(path);
  db->execute("DROP TABLE device_users");
  for (const auto& imei : imeis) {
    db->execute("INSERT INTO devices (IMEI, name) VALUES (?, ?)", {imei, "gate " + imei.substr(12)});
    for (const auto& sql : old_users_table_sql(imei)) db->execute(sql);
    for (const auto& u : users)
      db->execute("INSERT INTO users_" + imei +
                      " (user_id, phone, user_type, daily_attempts, left_attempts, whitelist, note_1, note_2,"
                      " temp_access_from, temp_access_to, working_days, working_hours, action, status)"
                      " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                  {u.user_id, u.phone, u.user_type, u.daily_attempts, u.left_attempts, u.whitelist, u.note_1,
                   u.note_2, u.temp_access_from, u.temp_access_to, u.working_days, u.working_hours, u.action,
                   u.status});
  }
}

}  // namespace kestrin::testing
