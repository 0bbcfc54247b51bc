// How a statement written with `?` parameters is given to PostgreSQL: its text with the parameters numbered, and
// the tables it writes, read once from the text.
#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace kestrin {

struct PgStatementText {
  std::string text;                  // every `?` outside quotes and comments numbered in order as $1..$n
  int parameters = 0;                // n
  std::vector<std::string> written;  // tables it inserts into, updates, deletes from, creates, drops or alters
  bool defines = false;              // it creates, drops or alters a table: a change even with no row changed
};

// Table names come without their schema and in lower case (PostgreSQL folds unquoted names so, and the change
// counters compare names case-insensitively). Operators spelt with `?` (jsonb's) cannot be written: every `?` outside quotes is a parameter.
PgStatementText pg_statement_text(std::string_view sql);

}  // namespace kestrin
