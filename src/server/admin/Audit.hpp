// The record of who did what on the admin channel: every change, every refused request and every failed login,
// in the table operator_audit of our own, bounded to the newest rows.
#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "server/db/SQLiteConn.hpp"

namespace kestrin::admin {

inline constexpr std::int64_t kMaxAuditRows = 1'000'000;
inline constexpr std::int64_t kDefaultAuditLimit = 1'000;

// What an audit row says besides its number and time.
struct AuditEntry {
  std::string operator_name;  // empty for a failed login (nobody was recognised)
  std::string path;
  std::string imei;  // the device the request names, or empty
  std::string outcome;
};

struct AuditFilter {
  std::optional<std::string> operator_name;
  std::optional<std::string> imei;
  std::int64_t limit = kDefaultAuditLimit;
};

// Creates the table and its indexes when the database does not have them yet (a database made before them).
void create_audit_table(SQLiteConnClass& db);

// Adds the entry stamped with the local time, and drops the rows older than the newest `keep`.
void record_audit(SQLiteConnClass& db, const AuditEntry& entry, std::int64_t keep = kMaxAuditRows);

// The rows that pass the filter, newest first: [row_id, time, operator, path, imei, outcome].
nlohmann::json audit_rows(SQLiteConnClass& db, const AuditFilter& filter);

}  // namespace kestrin::admin
