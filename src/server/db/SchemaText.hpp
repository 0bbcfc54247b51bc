// Table definitions written once for both engines, with the few words that differ between them named, and the
// catalogue questions the start-up asks of either engine.
#pragma once
#include <string>
#include <string_view>

#include "server/db/Database.hpp"

namespace kestrin {

// The definition with the engine's words in place of:
//   {id}             the auto-numbered row id column
//   {row_key}        a row id column that the writer gives (the row of another table)
//   {blob}           the binary type
//   {real}           a double
//   {nocase}         the collation that compares letters without case (PostgreSQL: none; phones are digits)
//   {without_rowid}  SQLite's clustered-table clause (PostgreSQL: nothing)
std::string schema_text(const Database& db, std::string_view definition);

bool table_exists(Database& db, const std::string& table);
bool column_exists(Database& db, const std::string& table, const std::string& column);

}  // namespace kestrin
