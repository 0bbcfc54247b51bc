// The shared user statements: the table name comes from a checked IMEI, and every value is bound.
#include "server/users/UserStatements.hpp"

#include "server/db/Schema.hpp"

namespace kestrin::admin {

DbStatement user_insert(const std::string& imei, const UserRecord& r, std::int64_t action, std::int64_t status) {
  return {"INSERT INTO " + users_table(imei) +
              " (user_id, phone, user_type, daily_attempts, left_attempts, whitelist, note_1, note_2,"
              " temp_access_from, temp_access_to, working_days, working_hours, action, status)"
              " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
          {r.user_id, r.phone, r.user_type, r.daily_attempts, r.left_attempts, r.whitelist, r.note_1, r.note_2,
           r.temp_access_from, r.temp_access_to, r.working_days, r.working_hours, action, status}};
}

std::vector<DbStatement> user_delete(const std::string& imei, const char* column, const DbValue& value) {
  const std::string table = users_table(imei);
  return {
      {"DELETE FROM " + table + " WHERE " + column + " = ? AND action = ? AND status = ?", {value, kAdd, kNew}},
      {"UPDATE " + table + " SET action = ?, status = ? WHERE " + column + " = ?", {kDelete, kNew, value}},
  };
}

}  // namespace kestrin::admin
