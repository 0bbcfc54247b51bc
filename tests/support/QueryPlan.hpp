// How the engine would run a statement, for tests that check a statement finds its rows through an index.
#pragma once
#include <string>

#include "server/db/Database.hpp"

namespace kestrin::testing {

// The plan's steps, one a line: SQLite's EXPLAIN QUERY PLAN details ("SEARCH u USING INDEX ..."), or PostgreSQL's
// EXPLAIN with sequential scans priced out, so that any index that can serve the statement shows in it.
std::string query_plan(Database& db, const std::string& sql, const DbParams& params);

// Whether the plan reads the whole of the table (named as the statement names it, alias or table).
bool reads_whole(Database& db, const std::string& plan, const std::string& table);

}  // namespace kestrin::testing
