// The hand-over outbox: rows appended by any gateway, taken in batches by the one that leads.
#include "server/fleet/HandOverOutbox.hpp"

#include "server/db/EngineSql.hpp"

namespace kestrin::fleet {
namespace {

constexpr std::int64_t kBatch = 100;

}  // namespace

void create_handover_table(Database& db) {
  db.execute(engine_sql(db, "CREATE TABLE IF NOT EXISTS alert_handovers ({id}, event TEXT NOT NULL)"));
}

void stage_handover(Database& db, const std::string& event) {
  db.execute("INSERT INTO alert_handovers (event) VALUES (?)", {event});
}

std::size_t drain_handovers(Database& db, const std::function<void(std::string event)>& submit) {
  std::size_t handed = 0;
  for (;;) {
    const auto rows = db.fetchall("SELECT row_id, event FROM alert_handovers ORDER BY row_id LIMIT ?", {kBatch});
    if (rows.empty()) return handed;
    std::vector<DbParams> handed_rows;
    for (const DbRow& row : rows) {
      submit(as_text(row[1]));
      handed_rows.push_back({row[0]});
    }
    // By id, not by range: a gateway's insert may commit after a later id's, unseen by this batch.
    db.executemany("DELETE FROM alert_handovers WHERE row_id = ?", handed_rows);
    handed += rows.size();
  }
}

}  // namespace kestrin::fleet
