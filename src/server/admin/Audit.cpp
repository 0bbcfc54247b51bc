// Audit rows are appended with increasing row_id, so the bound is one range delete below the newest rows. A row
// of one device names it in its own `imei` column; a row of several also lists each in operator_audit_devices,
// which the device filter reads beside the column.
#include "server/admin/Audit.hpp"

#include <algorithm>
#include <cctype>

#include "common/Locations.hpp"
#include "common/Time.hpp"
#include "common/rights/PathRights.hpp"
#include "server/admin/HandlerSupport.hpp"
#include "server/db/EngineSql.hpp"

namespace kestrin::admin {
namespace {

using json = nlohmann::json;

// The keys of the answers of fleet-wide changes: per device, its IMEI, or an object with "IMEI" and, when that
// device was left as it was, "error".
constexpr const char* kFleetAnswers[] = {"people_added", "people_deleted", "people_replaced"};

void add_changed_devices(const json& results, std::vector<std::string>& devices) {
  for (const json& result : results) {
    if (result.is_string()) devices.push_back(result.get<std::string>());
    if (result.is_object() && !result.contains("error") && result.value("IMEI", json()).is_string()) {
      devices.push_back(result["IMEI"].get<std::string>());
    }
  }
}

// "devices", in any case, as the router reads it.
bool names_devices(std::string_view piece) {
  constexpr std::string_view kDevices = "devices";
  return std::equal(piece.begin(), piece.end(), kDevices.begin(), kDevices.end(),
                    [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; });
}

std::string joined(const std::vector<std::string>& devices) {
  std::string text;
  for (const std::string& imei : devices) text += (text.empty() ? "" : ", ") + imei;
  return text;
}

// The single values of a request's data, as a JSON object text; empty when it has none.
std::string details_of(const json& data) {
  json details = json::object();
  for (const auto& [key, value] : data.items()) {
    if (value.is_primitive() && !value.is_null() && key.find("password") == std::string::npos) details[key] = value;
  }
  return details.empty() ? std::string() : details.dump();
}

// The devices a fleet-wide change's answer says it changed; nullopt for any other answer.
std::optional<std::vector<std::string>> fleet_devices(const json& answer) {
  for (const char* key : kFleetAnswers) {
    if (!answer.is_object() || !answer.contains(key)) continue;
    std::vector<std::string> devices;
    add_changed_devices(answer[key], devices);
    return devices;
  }
  return std::nullopt;
}

}  // namespace

void create_audit_table(Database& db) {
  db.execute_transaction({
      {engine_sql(db, "CREATE TABLE IF NOT EXISTS operator_audit ({id}, time TEXT NOT NULL, "
                       "operator TEXT NOT NULL, path TEXT NOT NULL, imei TEXT NOT NULL DEFAULT '', "
                       "outcome TEXT NOT NULL, details TEXT NOT NULL DEFAULT '')"),
       {}},
      {"CREATE INDEX IF NOT EXISTS operator_audit_operator ON operator_audit (operator, row_id)", {}},
      {"CREATE INDEX IF NOT EXISTS operator_audit_imei ON operator_audit (imei, row_id)", {}},
      {engine_sql(db, "CREATE TABLE IF NOT EXISTS operator_audit_devices (audit_row INTEGER NOT NULL, "
                       "imei TEXT NOT NULL, PRIMARY KEY (audit_row, imei)){without_rowid}"),
       {}},
      {"CREATE INDEX IF NOT EXISTS operator_audit_devices_imei ON operator_audit_devices (imei, audit_row)", {}},
  });
  // A table made before the details were kept gains their column.
  if (!column_exists(db, "operator_audit", "details")) {
    db.execute("ALTER TABLE operator_audit ADD COLUMN details TEXT NOT NULL DEFAULT ''");
  }
}

AuditEntry request_entry(const std::string& operator_name, const std::string& path, const json& data,
                         const json& answer, std::string outcome) {
  AuditEntry entry{operator_name, path, {}, std::move(outcome), details_of(data)};
  const std::vector<std::string> pieces = path_pieces(path);
  if (pieces.size() >= 2 && names_devices(pieces[0]) && is_valid_imei(pieces[1])) entry.devices.push_back(pieces[1]);
  if (const auto fleet = fleet_devices(answer)) entry.devices.insert(entry.devices.end(), fleet->begin(), fleet->end());
  return entry;
}

std::string outcome_of(const json& answer, bool changed) {
  for (const char* key : {"info_msg", "message"}) {
    if (answer.contains(key) && answer[key].is_string()) return answer[key].get<std::string>();
  }
  const auto fleet = fleet_devices(answer);
  return changed && (!fleet || !fleet->empty()) ? kOutcomeDone : kOutcomeUnchanged;
}

std::int64_t record_audit(Database& db, const AuditEntry& entry, std::int64_t keep) {
  std::vector<DbStatement> statements{
      {"INSERT INTO operator_audit (time, operator, path, imei, outcome, details) VALUES (?, ?, ?, ?, ?, ?) "
       "RETURNING row_id",
       {local_datetime_text(), entry.operator_name, entry.path, joined(entry.devices), entry.outcome, entry.details}},
  };
  // The devices' table has no id of its own, so the last id stays the audit row's.
  const std::string device_row =
      engine_sql(db, "INSERT INTO operator_audit_devices (audit_row, imei) VALUES ({last_id}, ?) ON CONFLICT DO NOTHING");
  for (std::size_t i = 0; entry.devices.size() > 1 && i < entry.devices.size(); ++i) {
    statements.push_back({device_row, {entry.devices[i]}});
  }
  statements.push_back(
      {"DELETE FROM operator_audit_devices WHERE audit_row <= (SELECT MAX(row_id) FROM operator_audit) - ?", {keep}});
  statements.push_back(
      {"DELETE FROM operator_audit WHERE row_id <= (SELECT MAX(row_id) FROM operator_audit) - ?", {keep}});
  return as_int(db.execute_returning(statements).front());
}

void restate_audit_outcome(Database& db, std::int64_t row_id, const std::string& outcome) {
  db.execute("UPDATE operator_audit SET outcome = ? WHERE row_id = ?", {outcome, row_id});
}

json audit_rows(Database& db, const AuditFilter& filter) {
  std::string sql = "SELECT row_id, time, operator, path, imei, outcome, details FROM operator_audit WHERE true";
  DbParams params;
  if (filter.operator_name) {
    sql += " AND operator = ?";
    params.emplace_back(*filter.operator_name);
  }
  if (filter.imei) {
    const std::string imei = "?" + std::to_string(params.size() + 1);
    sql += " AND (imei = " + imei + " OR row_id IN (SELECT audit_row FROM operator_audit_devices WHERE imei = " +
           imei + "))";
    params.emplace_back(*filter.imei);
  }
  sql += " ORDER BY row_id DESC LIMIT ?";
  params.emplace_back(filter.limit);
  return rows_to_json(db.fetchall(sql, params));
}

}  // namespace kestrin::admin
