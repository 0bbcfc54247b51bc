// Alerts are appended with increasing row_id; an open alert has an empty cleared_at, and the bound drops only
// closed ones, so a long-open alert is never lost.
#include "server/alerts/AlertStore.hpp"
#include "server/db/EngineSql.hpp"

#include <limits>

namespace kestrin::alerts {
namespace {

// Keeps alerts in one table, where an empty cleared_at marks an open one, and turns rows into
// Alert values and JSON. A row starts in insert_alert(), may be acknowledged once while open, is
// closed by clear_alert() and can be dropped only after that. The queries that read whole alerts
// start with this column list, whose order alert_of() and the members of Alert follow, so a new
// column has to be added at the same place in all three.
constexpr const char* kColumns =
    "SELECT row_id, imei, name, kind, text, raised_at, cleared_at, acknowledged_by, acknowledged_at FROM alerts";

Alert alert_of(const DbRow& row) {
  return Alert{as_int(row[0]),  as_text(row[1]), as_text(row[2]), as_text(row[3]), as_text(row[4]),
               as_text(row[5]), as_text(row[6]), as_text(row[7]), as_text(row[8])};
}

std::vector<Alert> alerts_of(const std::vector<DbRow>& rows) {
  std::vector<Alert> alerts;
  alerts.reserve(rows.size());
  for (const DbRow& row : rows) alerts.push_back(alert_of(row));
  return alerts;
}

}  // namespace

// A positional row in the column order of the SELECT. The list does not consist of key and value
// pairs, so nlohmann builds an array from it, where alert_event() gets an object.
nlohmann::json alert_row(const Alert& alert) {
  return {alert.id,        alert.imei,       alert.name,           alert.kind,           alert.text,
          alert.raised_at, alert.cleared_at, alert.acknowledged_by, alert.acknowledged_at};
}

nlohmann::json alert_event(const Alert& alert, const std::string& event) {
  return {{"id", alert.id},
          {"IMEI", alert.imei},
          {"name", alert.name},
          {"kind", alert.kind},
          {"text", alert.text},
          {"raised_at", alert.raised_at},
          {"cleared_at", alert.cleared_at},
          {"acknowledged_by", alert.acknowledged_by},
          {"acknowledged_at", alert.acknowledged_at},
          {"event", event}};
}

// One transaction, in this order: the UPDATE has to leave at most one open alert per device and
// kind before the unique index is created, which fails on duplicates. With open rows 4 and 9 of
// the same device and kind, 9 stays open and 4 is closed. Once the index exists, the UPDATE finds
// nothing to change.
void create_alerts_table(Database& db) {
  db.execute_transaction({
      {engine_sql(db, "CREATE TABLE IF NOT EXISTS alerts ({id}, imei TEXT NOT NULL, "
                       "name TEXT NOT NULL DEFAULT '', kind TEXT NOT NULL, text TEXT NOT NULL, raised_at TEXT NOT NULL, "
                       "cleared_at TEXT NOT NULL DEFAULT '', acknowledged_by TEXT NOT NULL DEFAULT '', "
                       "acknowledged_at TEXT NOT NULL DEFAULT '')"),
       {}},
      {"CREATE INDEX IF NOT EXISTS alerts_open ON alerts (cleared_at, row_id)", {}},
      // One open alert of a kind per device, whichever gateway raises it; a database from before this rule keeps the
      // newest of any such alerts open, the others cleared when they were raised.
      {"UPDATE alerts SET cleared_at = raised_at WHERE cleared_at = '' AND row_id NOT IN "
       "(SELECT MAX(row_id) FROM alerts WHERE cleared_at = '' GROUP BY imei, kind)",
       {}},
      {"CREATE UNIQUE INDEX IF NOT EXISTS alerts_one_open ON alerts (imei, kind) WHERE cleared_at = ''", {}},
  });
}

// The conflict target repeats the columns and the condition of the index alerts_one_open, as a
// partial index is matched only that way. The DELETE goes by id, not by a count of rows: with a
// keep of 100000 and a newest id of 100250, closed alerts up to id 250 go, while open ones of any
// age stay.
std::optional<std::int64_t> insert_alert(Database& db, const Alert& alert, std::int64_t keep) {
  const DbRow inserted = db.execute_returning({
      {"INSERT INTO alerts (imei, name, kind, text, raised_at) VALUES (?, ?, ?, ?, ?) "
       "ON CONFLICT (imei, kind) WHERE cleared_at = '' DO NOTHING RETURNING row_id",
       {alert.imei, alert.name, alert.kind, alert.text, alert.raised_at}},
      {"DELETE FROM alerts WHERE row_id <= (SELECT MAX(row_id) FROM alerts) - ? AND cleared_at != ''", {keep}},
  });
  if (inserted.empty()) return std::nullopt;
  return as_int(inserted.front());
}

void clear_alert(Database& db, std::int64_t id, const std::string& when) {
  // The test for an empty cleared_at keeps the first clearing time when an alert is cleared twice.
  db.execute("UPDATE alerts SET cleared_at = ? WHERE row_id = ? AND cleared_at = ''", {when, id});
}

// Test and write are one UPDATE, so of two accounts acknowledging the same alert only the first is
// recorded and the other gets false. `who` must not be empty, as an empty acknowledged_by stands
// for an alert nobody has acknowledged.
bool acknowledge_alert(Database& db, std::int64_t id, const std::string& who, const std::string& when) {
  return db.execute("UPDATE alerts SET acknowledged_by = ?, acknowledged_at = ? "
                    "WHERE row_id = ? AND cleared_at = '' AND acknowledged_by = ''",
                    {who, when, id}) > 0;
}

std::optional<Alert> find_alert(Database& db, std::int64_t id) {
  const auto row = db.fetchone(std::string(kColumns) + " WHERE row_id = ?", {id});
  return row ? std::optional(alert_of(*row)) : std::nullopt;
}

std::vector<Alert> open_alerts(Database& db) {
  return alerts_of(db.fetchall(std::string(kColumns) + " WHERE cleared_at = '' ORDER BY row_id"));
}

std::vector<Alert> open_alerts(Database& db, const std::string& imei) {
  return alerts_of(db.fetchall(std::string(kColumns) + " WHERE cleared_at = '' AND imei = ? ORDER BY row_id", {imei}));
}

// Paging goes by id, so alerts raised between two requests do not shift the pages: after a page
// that ends at id 401, a `before` of 401 continues with the next lower id. The list of open alerts
// has no limit.
nlohmann::json alerts_json(Database& db, const std::optional<AlertPage>& history) {
  std::string sql = kColumns;
  DbParams params;
  if (!history) {
    sql += " WHERE cleared_at = '' ORDER BY row_id DESC";
  } else {
    sql += " WHERE row_id < ? ORDER BY row_id DESC LIMIT ?";
    // Without a `before`, the largest int64 stands in for it, so one statement serves the first
    // page and the later ones.
    params = {history->before.value_or(std::numeric_limits<std::int64_t>::max()), history->limit};
  }
  nlohmann::json rows = nlohmann::json::array();
  for (const Alert& alert : alerts_of(db.fetchall(sql, params))) rows.push_back(alert_row(alert));
  return {{"alerts", std::move(rows)}};
}

}  // namespace kestrin::alerts
