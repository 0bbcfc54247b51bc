// Statements and table definitions written once for both engines, with the few words that differ between them
// named, and the catalogue questions the start-up asks of either engine.
#pragma once
#include <string>
#include <string_view>

#include "server/db/Database.hpp"

namespace kestrin {

// The text with the engine's words in place of (a literal brace is written twice):
//   {id}             the auto-numbered row id column
//   {row_key}        a row id column that the writer gives (the row of another table)
//   {blob}           the binary type
//   {any_text}       text that may hold any byte, NUL included (SQLite: TEXT; PostgreSQL: BYTEA, see any_text)
//   {real}           a double
//   {without_rowid}  SQLite's clustered-table clause (PostgreSQL: nothing)
//   {last_id}        the row id the connection's last insert into a table with an auto-numbered id gave
//   {json_rows}      the table function that gives a JSON array's elements as rows of one column, `value`
std::string engine_sql(const Database& db, std::string_view text);

// A value for an {any_text} column: the text itself, or its bytes on PostgreSQL, whose text holds no NUL.
DbValue any_text(const Database& db, const std::string& text);
// What an {any_text} column held, as text (NULL: empty).
std::string any_text_value(const DbValue& value);

bool table_exists(Database& db, const std::string& table);
bool column_exists(Database& db, const std::string& table, const std::string& column);

}  // namespace kestrin
