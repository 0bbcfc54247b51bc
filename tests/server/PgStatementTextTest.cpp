// How a statement's text is read for PostgreSQL: `?` numbered outside quotes and comments, and the tables it writes.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "server/db/PgStatementText.hpp"

namespace kestrin {
namespace {

// Each row of the table is one statement with what pg_statement_text must make of it, and the
// single test compares all four results row by row. The rows cover the quoting forms and comments
// that hide a `?`, explicitly numbered parameters, and statements that write, define or merely
// read tables.
struct TextCase {
  const char* sql;
  // Only parameter marks change; everything else, including a `$` already in the text as in a$b or
  // $1x, comes out as it went in.
  const char* text;
  // The highest number used, not the count of marks: ?2, ?1, ?2 gives 2, and ?10 on its own gives
  // 10.
  int parameters;
  // In order of appearance, in lower case and without the schema: Public.Users is "users" and the
  // quoted "Mixed" is "mixed". Tables only read, or locked with FOR UPDATE, are left out.
  std::vector<std::string> written;
  // True where a table is created, altered or dropped; CREATE INDEX does not count.
  bool defines;
};

TEST(PgStatementText, NumbersParametersAndNamesTheTablesWritten) {
  // A bare `?` takes the number after the highest so far: in ?3, ?, ?1, ? the marks become $3, $4,
  // $1, $5, and parameters is 5. In E'\'?' the backslash keeps the string open past the second
  // quote, and block comments nest, so the last `?` of that row is still inside one.
  const std::vector<TextCase> cases{
      {"SELECT a FROM t WHERE b = ? AND c > ?", "SELECT a FROM t WHERE b = $1 AND c > $2", 2, {}, false},
      {"SELECT '?', 'it''s ?', ? FROM t", "SELECT '?', 'it''s ?', $1 FROM t", 1, {}, false},
      {"SELECT E'\\'?', ?", "SELECT E'\\'?', $1", 1, {}, false},
      {"SELECT $$ ? $$, $q$ '? $q$, ?", "SELECT $$ ? $$, $q$ '? $q$, $1", 1, {}, false},
      {"SELECT \"a?\"\"b\" -- ?\n, ? /* ? /* ? */ ? */", "SELECT \"a?\"\"b\" -- ?\n, $1 /* ? /* ? */ ? */", 1, {},
       false},
      {"INSERT INTO users_35 (a) VALUES (?)", "INSERT INTO users_35 (a) VALUES ($1)", 1, {"users_35"}, false},
      {"insert into Public.Users (a) values (1)", "insert into Public.Users (a) values (1)", 0, {"users"}, false},
      {"INSERT INTO \"Mixed\" VALUES (1)", "INSERT INTO \"Mixed\" VALUES (1)", 0, {"mixed"}, false},
      {"INSERT INTO t (n) VALUES (?) ON CONFLICT (n) DO UPDATE SET s = ?",
       "INSERT INTO t (n) VALUES ($1) ON CONFLICT (n) DO UPDATE SET s = $2", 2, {"t"}, false},
      {"UPDATE ONLY t SET a = 1", "UPDATE ONLY t SET a = 1", 0, {"t"}, false},
      {"SELECT * FROM t FOR UPDATE", "SELECT * FROM t FOR UPDATE", 0, {}, false},
      {"SELECT * FROM t FOR NO KEY UPDATE", "SELECT * FROM t FOR NO KEY UPDATE", 0, {}, false},
      {"DELETE FROM t WHERE id IN (SELECT id FROM u) RETURNING id",
       "DELETE FROM t WHERE id IN (SELECT id FROM u) RETURNING id", 0, {"t"}, false},
      {"WITH gone AS (DELETE FROM a RETURNING x) INSERT INTO b SELECT x FROM gone",
       "WITH gone AS (DELETE FROM a RETURNING x) INSERT INTO b SELECT x FROM gone", 0, {"a", "b"}, false},
      {"CREATE TABLE IF NOT EXISTS alerts (x INTEGER)", "CREATE TABLE IF NOT EXISTS alerts (x INTEGER)", 0,
       {"alerts"}, true},
      {"CREATE UNLOGGED TABLE scratch (x INTEGER)", "CREATE UNLOGGED TABLE scratch (x INTEGER)", 0, {"scratch"}, true},
      {"CREATE INDEX i ON t (x)", "CREATE INDEX i ON t (x)", 0, {}, false},
      {"DROP TABLE IF EXISTS a, b", "DROP TABLE IF EXISTS a, b", 0, {"a", "b"}, true},
      {"ALTER TABLE t_new RENAME TO t", "ALTER TABLE t_new RENAME TO t", 0, {"t_new"}, true},
      {"SELECT 'INSERT INTO x' FROM y", "SELECT 'INSERT INTO x' FROM y", 0, {}, false},
      {"SELECT a$b, $1x FROM t", "SELECT a$b, $1x FROM t", 0, {}, false},
      {"SELECT ?2, ?1, ?2 FROM t", "SELECT $2, $1, $2 FROM t", 2, {}, false},
      {"SELECT ?3, ?, ?1, ? FROM t", "SELECT $3, $4, $1, $5 FROM t", 5, {}, false},
      {"SELECT ?10 || '?2' FROM t", "SELECT $10 || '?2' FROM t", 10, {}, false},
  };
  for (const auto& c : cases) {
    const auto read = pg_statement_text(c.sql);
    EXPECT_EQ(read.text, c.text) << c.sql;
    EXPECT_EQ(read.parameters, c.parameters) << c.sql;
    EXPECT_EQ(read.written, c.written) << c.sql;
    EXPECT_EQ(read.defines, c.defines) << c.sql;
  }
}

}  // namespace
}  // namespace kestrin
