// Asks either engine for its plan in its own words.
#include "support/QueryPlan.hpp"

namespace kestrin::testing {

// Builds the plan text in the dialect's own form, then searches it for that dialect's wording of a
// full scan, so both calls need the same engine.
std::string query_plan(Database& db, const std::string& sql, const DbParams& params) {
  const bool sqlite = db.dialect() == SqlDialect::sqlite;
  if (!sqlite) db.execute("SET enable_seqscan = off");
  std::string steps;
  // The last column holds the step's text: SQLite's detail after its id columns, PostgreSQL's only
  // column.
  for (const DbRow& step : db.fetchall((sqlite ? "EXPLAIN QUERY PLAN " : "EXPLAIN ") + sql, params))
    steps += as_text(step.back()) + "\n";
  return steps;
}

bool reads_whole(Database& db, const std::string& plan, const std::string& table) {
  // The newline right after the name excludes longer names and steps such as SCAN u USING COVERING
  // INDEX.
  if (db.dialect() == SqlDialect::sqlite) return plan.find("SCAN " + table + "\n") != std::string::npos;
  return plan.find("Seq Scan on " + table + " ") != std::string::npos ||
         plan.find("Seq Scan on " + table + "\n") != std::string::npos;
}

}  // namespace kestrin::testing
