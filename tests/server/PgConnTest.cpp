// What PgConn does beyond the Database contract, on the throwaway cluster: `?` in quotes is text, the types
// PostgreSQL infers for parameters, the kinds of result columns, table names without case, a restarted server, and
// connection failures that keep the connection string to themselves.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "server/db/PgConn.hpp"
#include "support/FreshDatabase.hpp"
#include "support/PgCluster.hpp"

namespace kestrin {
namespace {

using testing::PgCluster;

// A connection to `conninfo`, with the table the cases use.
std::unique_ptr<PgConn> connect_with_table(const std::string& conninfo) {
  auto db = std::make_unique<PgConn>(conninfo);
  db->execute("CREATE TABLE t (id BIGINT PRIMARY KEY, n BIGINT, s TEXT)");
  return db;
}

class PgConnTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NO_THROW(database.emplace(testing::Engine::PostgreSQL));
    db = connect_with_table(database->setting().connection);
  }

  std::optional<testing::FreshDatabase> database;
  std::unique_ptr<PgConn> db;
};

// On a cluster of its own: the shared one serves other tests meanwhile.
class PgConnRestartTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NO_THROW(cluster = PgCluster::start_private());
    db = connect_with_table(cluster->conninfo(cluster->create_database()));
  }

  std::unique_ptr<PgCluster> cluster;
  std::unique_ptr<PgConn> db;
};

TEST_F(PgConnTest, QuestionMarksInQuotesAndCommentsAreNoParameters) {
  db->execute("INSERT INTO t (id, s) VALUES (?, 'why?')", {std::int64_t{1}});
  db->execute("INSERT INTO t (id, s) VALUES (?, $$it's? $1$$)", {std::int64_t{2}});
  EXPECT_EQ(db->fetchall("SELECT s AS \"what?\" FROM t -- which?\n WHERE id >= ? /* ? */ ORDER BY id",
                         {std::int64_t{1}}),
            (std::vector<DbRow>{{std::string("why?")}, {std::string("it's? $1")}}));
  EXPECT_THROW(db->fetchall("SELECT s FROM t WHERE s = 'why?'", {std::string("extra")}), DatabaseError);
}

// As SQLite's loose typing lets the modules do: an integer bound against a TEXT column, a text against a BIGINT one.
TEST_F(PgConnTest, ParameterTypesComeFromTheStatement) {
  db->execute("INSERT INTO t (id, n, s) VALUES (?, ?, ?)", {std::string("1"), std::string("42"), std::int64_t{7}});
  EXPECT_EQ(db->fetchone("SELECT id, n, s FROM t WHERE s = ? AND n = ?", {std::int64_t{7}, std::string("42")}),
            (DbRow{std::int64_t{1}, std::int64_t{42}, std::string("7")}));
  EXPECT_THROW(db->execute("UPDATE t SET n = ?", {std::string("not a number")}), DatabaseError);
}

// PostgreSQL's text holds no NUL: such a value is refused whole rather than cut short, and the connection goes on.
TEST_F(PgConnTest, TextWithANulIsRefusedNotCut) {
  EXPECT_THROW(db->execute("INSERT INTO t (id, s) VALUES (1, ?)", {std::string("AT\0+CSQ", 7)}), DatabaseError);
  EXPECT_EQ(db->fetchone("SELECT COUNT(*) FROM t"), (DbRow{std::int64_t{0}}));
}

struct ColumnCase {
  const char* expression;
  DbValue expected;
};

TEST_F(PgConnTest, ResultColumnsComeBackAsTheServicesKinds) {
  const std::vector<ColumnCase> cases{
      {"7::smallint", std::int64_t{7}},
      {"-7::integer", std::int64_t{-7}},
      {"9007199254740993::bigint", std::int64_t{9007199254740993}},
      {"true", std::int64_t{1}},
      {"false", std::int64_t{0}},
      {"1.5::real", 1.5},
      {"3::double precision", 3.0},
      {"12::numeric", std::int64_t{12}},
      {"2.25::numeric", 2.25},
      {"'\\x00ff00'::bytea", Bytes{0x00, 0xff, 0x00}},
      {"'лист'::varchar", std::string("лист")},
      {"DATE '2026-12-18'", std::string("2026-12-18")},
      {"NULL::bigint", std::monostate{}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(db->fetchone(std::string("SELECT ") + c.expression), (DbRow{c.expected})) << c.expression;
}

// The server keeps no more prepared statements than the cache holds (256): the evicted ones are deallocated, and
// a statement that refuses to run in a transaction block still runs alone when evictions go before it.
TEST_F(PgConnTest, EvictedStatementsAreDeallocated) {
  for (int i = 0; i < 600; ++i) db->fetchone("SELECT " + std::to_string(i) + " + ?", {std::int64_t{1}});
  const auto held = db->fetchone("SELECT COUNT(*) FROM pg_prepared_statements");
  ASSERT_TRUE(held.has_value());
  EXPECT_GE(as_int(held->front()), 200);
  EXPECT_LE(as_int(held->front()), 257);
  EXPECT_NO_THROW(db->execute("VACUUM t"));
}

TEST_F(PgConnTest, TableNamesCountWithoutCase) {
  const auto& upper = db->change_counter("T");
  const auto& lower = db->change_counter("t");
  const auto before = lower.load();
  db->execute("INSERT INTO public.T (id) VALUES (1)");
  EXPECT_EQ(lower.load(), before + 1);
  EXPECT_EQ(&upper, &lower);
}

// The server goes away under an open connection (stopped at once, then started again): the first call fails and
// resets the connection, and the next ones, the cached statements among them, run on the new one.
TEST_F(PgConnRestartTest, RestartedServerIsReconnectedAfterOneFailingCall) {
  db->execute("INSERT INTO t (id, n) VALUES (?, ?)", {std::int64_t{1}, std::int64_t{10}});
  EXPECT_EQ(db->fetchone("SELECT n FROM t WHERE id = ?", {std::int64_t{1}}), (DbRow{std::int64_t{10}}));
  cluster->restart();
  EXPECT_THROW(db->fetchone("SELECT n FROM t WHERE id = ?", {std::int64_t{1}}), DatabaseError);
  EXPECT_EQ(db->fetchone("SELECT n FROM t WHERE id = ?", {std::int64_t{1}}), (DbRow{std::int64_t{10}}));
  db->execute_transaction({{"INSERT INTO t (id, n) VALUES (?, ?)", {std::int64_t{2}, std::int64_t{20}}}});
  EXPECT_EQ(db->fetchone("SELECT COUNT(*) FROM t"), (DbRow{std::int64_t{2}}));
}

TEST_F(PgConnTest, ConnectionFailureKeepsThePasswordToItself) {
  const std::vector<std::string> conninfos{
      "host=/nonexistent-kestrin-folder user=kestrin password=sekret-4711 dbname=x",
      PgCluster::shared().conninfo("no_such_database") + " password=sekret-4711",
      "postgresql://kestrin:sekret-4711@/x?host=/nonexistent-kestrin-folder",
  };
  for (const auto& conninfo : conninfos) {
    try {
      PgConn conn(conninfo);
      ADD_FAILURE() << "connected";
    } catch (const DatabaseError& error) {
      const std::string message = error.what();
      EXPECT_EQ(message.find("sekret"), std::string::npos) << message;
      EXPECT_GT(message.size(), std::string("cannot connect to the database: ").size()) << message;
    }
  }
}

}  // namespace
}  // namespace kestrin
