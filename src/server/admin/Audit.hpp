// The record of who did what on the admin channel: every change, every refused request and every failed login,
// in the table operator_audit of our own, bounded to the newest rows. A row names every device its change
// touched, so that the device filter finds a fleet-wide change on each of them.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "server/db/Database.hpp"

namespace kestrin::admin {

inline constexpr std::int64_t kMaxAuditRows = 1'000'000;
inline constexpr std::int64_t kDefaultAuditLimit = 1'000;

// What a row records of a request besides the operator's message its answer gave.
inline constexpr const char* kOutcomeDone = "done";            // it changed something
inline constexpr const char* kOutcomeUnchanged = "unchanged";  // it was served and changed nothing
inline constexpr const char* kOutcomeRefused = "refused";      // the account may not make it
inline constexpr const char* kOutcomeFailed = "failed";        // its handler failed

// What an audit row says besides its number and time.
struct AuditEntry {
  std::string operator_name;         // empty for a failed login (nobody was recognised)
  std::string path;
  std::vector<std::string> devices;  // the devices the request named or changed, or none
  std::string outcome;
  std::string details{};  // the request's own values as a JSON object (secrets and lists left out), or empty
};

struct AuditFilter {
  std::optional<std::string> operator_name;
  std::optional<std::string> imei;
  std::int64_t limit = kDefaultAuditLimit;
};

// Creates the tables and their indexes when the database does not have them yet (a database made before them).
void create_audit_table(Database& db);

// The entry of a request to PATH with DATA by OPERATOR_NAME with OUTCOME: its devices are the one the path names
// (devices/{IMEI}/...) and every device a fleet-wide change's ANSWER says it changed; its details are DATA's
// single values (a command's code, a new name, a role) without passwords.
AuditEntry request_entry(const std::string& operator_name, const std::string& path, const nlohmann::json& data,
                         const nlohmann::json& answer, std::string outcome);

// The outcome of a served change: the operator's message its answer gave, else done or unchanged.
std::string outcome_of(const nlohmann::json& answer, bool changed);

// Adds the entry stamped with the local time, drops the rows older than the newest `keep`, and gives its row id.
std::int64_t record_audit(Database& db, const AuditEntry& entry, std::int64_t keep = kMaxAuditRows);
// Replaces the outcome of a row (a failed login counted again).
void restate_audit_outcome(Database& db, std::int64_t row_id, const std::string& outcome);

// The rows that pass the filter, newest first: [row_id, time, operator, path, imei, outcome, details]; `imei` lists
// the row's devices separated by ", ".
nlohmann::json audit_rows(Database& db, const AuditFilter& filter);

}  // namespace kestrin::admin
