// The `changes` answer: the journal says which rows changed, the database gives their current values.
#include "server/admin/ChangeHandlers.hpp"

#include <stdexcept>

#include "server/admin/AlertHandlers.hpp"
#include "server/admin/DeviceHandlers.hpp"
#include "server/admin/HandlerSupport.hpp"

namespace kestrin::admin {
namespace {

using json = nlohmann::json;

// Without a cursor the text has no colon, so the journal cannot match it to its start and the
// whole state is answered; a cursor that is not a text throws type_error.
std::string cursor_of(const json& data) {
  const auto cursor = data.find("cursor");
  return cursor == data.end() ? std::string() : cursor->get<std::string>();
}

json changed_rows(const std::vector<std::int64_t>& row_ids, Database& db) {
  json rows = json::array();
  for (const std::int64_t row_id : row_ids) {
    // A row that is no longer in the table is skipped, so fewer rows may come back than the
    // journal named.
    if (auto row = db.fetchone("SELECT * FROM devices WHERE row_id = ?", {row_id})) rows.push_back(row_to_json(*row));
  }
  return rows;
}

// Each group is a time followed by its rows: rows 3 and 7 last seen at T give [T, 3, 7].
json seen_groups(const ChangeJournal::Since& since) {
  json groups = json::array();
  for (const auto& [time, rows] : since.seen) {
    json group = json::array({time});
    for (const std::int64_t row_id : rows) group.push_back(row_id);
    groups.push_back(std::move(group));
  }
  return groups;
}

// The empty object carries no thresholds, so this only reads the settings.
json alert_settings(ServiceState& service) {
  return handle_alert_settings(json::object(), service.alerts, service.alert_command)["alert_settings"];
}

json whole_state(Database& db, ServiceState& service) {
  json answer = handle_devices(db);
  answer["full"] = true;
  answer["alerts"] = handle_alerts(json::object(), db)["alerts"];
  answer["alert_settings"] = alert_settings(service);
  return answer;
}

json changes_after(const ChangeJournal::Since& since, Database& db, ServiceState& service) {
  json answer = json::object();
  if (json rows = changed_rows(since.rows, db); !rows.empty()) answer["devices"] = std::move(rows);
  if (!since.removed.empty()) answer["removed"] = since.removed;
  if (!since.seen.empty()) answer["seen"] = seen_groups(since);
  if (since.alerts) answer["alerts"] = handle_alerts(json::object(), db)["alerts"];
  if (since.alert_settings) answer["alert_settings"] = alert_settings(service);
  return answer;
}

}  // namespace

std::chrono::seconds changes_wait(const json& data) {
  const auto wait = data.find("wait");
  if (wait == data.end()) return kLongestWait;
  // A text throws type_error here; 2.5 converts to 2, so the type check below is what refuses it.
  const auto seconds = wait->get<std::int64_t>();
  if (!wait->is_number_integer() || seconds < 0 || seconds > kLongestWait.count()) {
    throw std::invalid_argument("'wait' must be a whole number of seconds from 0 to 25");
  }
  return std::chrono::seconds(seconds);
}

json handle_changes(const json& data, Database& db, ServiceState& service) {
  // Called only for its exceptions, so that a bad `wait` is refused before the journal is read.
  changes_wait(data);
  // The journal is read before the database: a change recorded in between comes again after the
  // next cursor instead of being lost.
  const ChangeJournal::Since since = service.journal.since(cursor_of(data));
  json answer = since.full ? whole_state(db, service) : changes_after(since, db, service);
  answer["cursor"] = since.cursor;
  return answer;
}

// A whole state also has "full", so it never counts as unchanged.
bool nothing_changed(const json& answer) { return answer.size() == 1 && answer.contains("cursor"); }

}  // namespace kestrin::admin
