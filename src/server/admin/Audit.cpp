// Audit rows are appended with increasing row_id, so the bound is one range delete below the newest rows.
#include "server/admin/Audit.hpp"

#include "common/Time.hpp"
#include "server/admin/HandlerSupport.hpp"

namespace kestrin::admin {

void create_audit_table(SQLiteConnClass& db) {
  db.execute_transaction({
      {"CREATE TABLE IF NOT EXISTS operator_audit (row_id INTEGER PRIMARY KEY, time TEXT NOT NULL, "
       "operator TEXT NOT NULL, path TEXT NOT NULL, imei TEXT NOT NULL DEFAULT '', outcome TEXT NOT NULL)",
       {}},
      {"CREATE INDEX IF NOT EXISTS operator_audit_operator ON operator_audit (operator, row_id)", {}},
      {"CREATE INDEX IF NOT EXISTS operator_audit_imei ON operator_audit (imei, row_id)", {}},
  });
}

void record_audit(SQLiteConnClass& db, const AuditEntry& entry, std::int64_t keep) {
  db.execute_transaction({
      {"INSERT INTO operator_audit (time, operator, path, imei, outcome) VALUES (?, ?, ?, ?, ?)",
       {local_datetime_text(), entry.operator_name, entry.path, entry.imei, entry.outcome}},
      {"DELETE FROM operator_audit WHERE row_id <= (SELECT MAX(row_id) FROM operator_audit) - ?", {keep}},
  });
}

nlohmann::json audit_rows(SQLiteConnClass& db, const AuditFilter& filter) {
  std::string sql = "SELECT row_id, time, operator, path, imei, outcome FROM operator_audit WHERE 1";
  DbParams params;
  if (filter.operator_name) {
    sql += " AND operator = ?";
    params.emplace_back(*filter.operator_name);
  }
  if (filter.imei) {
    sql += " AND imei = ?";
    params.emplace_back(*filter.imei);
  }
  sql += " ORDER BY row_id DESC LIMIT ?";
  params.emplace_back(filter.limit);
  return rows_to_json(db.fetchall(sql, params));
}

}  // namespace kestrin::admin
