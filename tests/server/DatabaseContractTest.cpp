// The Database contract, run against each engine (a SQLite file, a PostgreSQL database): typed values, fetch forms,
// transactions, changed-row counts, the lock, the observer and errors. Statements are written in the dialect both
// engines accept.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <future>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/TestDatabase.hpp"

namespace kestrin {
namespace {

using testing::Engine;
using testing::TestDatabase;

constexpr const char* kContractTable = "CREATE TABLE t (id BIGINT PRIMARY KEY, n BIGINT UNIQUE, r DOUBLE PRECISION, s TEXT, b BYTEA)";

class DatabaseContractTest : public ::testing::TestWithParam<Engine> {
 protected:
  void SetUp() override {
    ASSERT_NO_THROW(store = std::make_unique<TestDatabase>(GetParam()));
    db = &store->db();
    db->execute(kContractTable);
  }

  std::vector<DbRow> all() { return db->fetchall("SELECT * FROM t ORDER BY id"); }
  // Inserts rows with ids 1.. and the given n values, in one batch.
  void insert_n(const std::vector<std::int64_t>& values) {
    std::vector<DbParams> rows;
    for (std::size_t i = 0; i < values.size(); ++i) rows.push_back({std::int64_t(i + 1), values[i]});
    db->executemany("INSERT INTO t (id, n) VALUES (?, ?)", rows);
  }

  std::unique_ptr<TestDatabase> store;
  Database* db = nullptr;
};

TEST_P(DatabaseContractTest, ValuesComeBackWithTheirKinds) {
  const std::string cyrillic = "Ворота №1 — відчинено'; DROP TABLE t; --";
  const Bytes with_zeros{0x00, 0xff, 0x00, 0x10, 0x00};
  db->execute("INSERT INTO t (id, n, r, s, b) VALUES (?, ?, ?, ?, ?)",
              {std::int64_t{1}, std::numeric_limits<std::int64_t>::min(), 1.0 / 3.0, cyrillic, with_zeros});
  db->execute("INSERT INTO t (id, n, r, s, b) VALUES (?, ?, ?, ?, ?)",
              {std::int64_t{2}, std::monostate{}, std::monostate{}, std::string(), Bytes{}});
  db->execute("INSERT INTO t (id, n, r, s, b) VALUES (?, ?, ?, ?, ?)",
              {std::int64_t{3}, std::numeric_limits<std::int64_t>::max(), -2.5e-300, std::monostate{},
               std::monostate{}});
  EXPECT_EQ(all(), (std::vector<DbRow>{
                       {std::int64_t{1}, std::numeric_limits<std::int64_t>::min(), 1.0 / 3.0, cyrillic, with_zeros},
                       {std::int64_t{2}, std::monostate{}, std::monostate{}, std::string(), Bytes{}},
                       {std::int64_t{3}, std::numeric_limits<std::int64_t>::max(), -2.5e-300, std::monostate{},
                        std::monostate{}}}));
  // Values bound in a comparison find their row.
  EXPECT_EQ(db->fetchone("SELECT id FROM t WHERE s = ? AND b = ?", {cyrillic, with_zeros}), (DbRow{std::int64_t{1}}));
}

TEST_P(DatabaseContractTest, ExecuteReturnsTheRowsItChanged) {
  EXPECT_EQ(db->execute("INSERT INTO t (id, n) VALUES (?, ?)", {std::int64_t{1}, std::int64_t{1}}), 1);
  EXPECT_EQ(db->execute("INSERT INTO t (id, n) VALUES (?, ?)", {std::int64_t{2}, std::int64_t{2}}), 1);
  EXPECT_EQ(db->execute("UPDATE t SET s = ?", {std::string("x")}), 2);
  EXPECT_EQ(db->execute("UPDATE t SET s = ? WHERE n = ?", {std::string("y"), std::int64_t{9}}), 0);
  EXPECT_EQ(db->execute("INSERT INTO t (id, n) VALUES (3, 1) ON CONFLICT (n) DO NOTHING"), 0);
  EXPECT_EQ(db->execute("DELETE FROM t WHERE n >= ?", {std::int64_t{1}}), 2);
  EXPECT_EQ(db->execute("CREATE TABLE other (x INTEGER)"), 0);
  EXPECT_EQ(db->execute("SELECT 1"), 0);
}

TEST_P(DatabaseContractTest, FetchFormsOnEmptyAndFullResults) {
  EXPECT_EQ(db->fetchone("SELECT n FROM t"), std::nullopt);
  EXPECT_TRUE(db->fetchall("SELECT n FROM t").empty());
  insert_n({3, 1, 2});
  EXPECT_EQ(db->fetchone("SELECT n FROM t ORDER BY n"), (DbRow{std::int64_t{1}}));
  EXPECT_EQ(db->fetchall("SELECT n FROM t WHERE n > ? ORDER BY n", {std::int64_t{1}}),
            (std::vector<DbRow>{{std::int64_t{2}}, {std::int64_t{3}}}));
  EXPECT_EQ(db->fetchone("SELECT COUNT(*), MAX(n) FROM t"), (DbRow{std::int64_t{3}, std::int64_t{3}}));
}

// Many more distinct statements than the cache holds (as with one users table per device), with one shared
// statement used between them: every statement keeps giving its own result as others are evicted.
TEST_P(DatabaseContractTest, StatementsKeepTheirResultsAcrossCacheEviction) {
  insert_n({5});
  for (std::int64_t round = 0; round < 2; ++round) {
    for (std::int64_t i = 0; i < 1000; ++i) {
      const auto sql = "SELECT n + " + std::to_string(i) + " + ? FROM t";
      ASSERT_EQ(db->fetchone(sql, {round}), (DbRow{5 + i + round})) << sql;
      ASSERT_EQ(db->fetchone("SELECT n FROM t"), (DbRow{std::int64_t{5}}));
    }
  }
}

TEST_P(DatabaseContractTest, ParameterCountMustMatch) {
  EXPECT_THROW(db->execute("INSERT INTO t (id) VALUES (?)"), DatabaseError);
  EXPECT_THROW(db->execute("INSERT INTO t (id) VALUES (?)", {std::int64_t{1}, std::int64_t{2}}), DatabaseError);
  EXPECT_THROW(db->execute("INSERT INTO t (id) VALUES (1); DELETE FROM t"), DatabaseError);
  EXPECT_TRUE(all().empty());
}

TEST_P(DatabaseContractTest, FailingBatchLeavesTheTableAsItWas) {
  db->execute("INSERT INTO t (id, n, s) VALUES (?, ?, ?)", {std::int64_t{1}, std::int64_t{5}, std::string("kept")});
  const auto before = all();
  EXPECT_THROW(db->executemany("INSERT INTO t (id, n) VALUES (?, ?)", {{std::int64_t{2}, std::int64_t{6}},
                                                                      {std::int64_t{3}, std::int64_t{7}},
                                                                      {std::int64_t{4}, std::int64_t{5}}}),
               DatabaseError);
  EXPECT_EQ(all(), before);
  EXPECT_THROW(db->execute_transaction({{"UPDATE t SET s = ?", {std::string("changed")}},
                                        {"INSERT INTO missing VALUES (?)", {std::int64_t{1}}}}),
               DatabaseError);
  EXPECT_EQ(all(), before);
  // The database stays usable and a later batch commits.
  db->executemany("INSERT INTO t (id, n) VALUES (?, ?)",
                  {{std::int64_t{2}, std::int64_t{6}}, {std::int64_t{3}, std::int64_t{7}}});
  EXPECT_EQ(db->execute_transaction({{"UPDATE t SET s = ? WHERE n = ?", {std::string("a"), std::int64_t{6}}},
                                     {"DELETE FROM t WHERE n = ?", {std::int64_t{7}}}}),
            (std::vector<std::int64_t>{1, 1}));
  EXPECT_EQ(all().size(), 2u);
}

// A batch of thousands of rows commits whole, and one failing row near its end leaves none of them.
TEST_P(DatabaseContractTest, LargeBatchCommitsWholeOrNotAtAll) {
  std::vector<DbParams> rows;
  for (std::int64_t i = 1; i <= 3000; ++i) rows.push_back({i, i});
  rows.push_back({std::int64_t{3001}, std::int64_t{1}});
  EXPECT_THROW(db->executemany("INSERT INTO t (id, n) VALUES (?, ?)", rows), DatabaseError);
  EXPECT_EQ(db->fetchone("SELECT COUNT(*) FROM t"), (DbRow{std::int64_t{0}}));
  rows.pop_back();
  db->executemany("INSERT INTO t (id, n) VALUES (?, ?)", rows);
  EXPECT_EQ(db->fetchone("SELECT COUNT(*), SUM(n) FROM t"), (DbRow{std::int64_t{3000}, std::int64_t{4501500}}));
}

TEST_P(DatabaseContractTest, ExecuteReturningGivesTheInsertedRow) {
  EXPECT_EQ(db->execute_returning({{"INSERT INTO t (id, n, s) VALUES (?, ?, ?) RETURNING id, s",
                                    {std::int64_t{4}, std::int64_t{40}, std::string("четвертий")}},
                                   {"UPDATE t SET r = ? WHERE id = ?", {0.5, std::int64_t{4}}}}),
            (DbRow{std::int64_t{4}, std::string("четвертий")}));
  EXPECT_EQ(all(), (std::vector<DbRow>{{std::int64_t{4}, std::int64_t{40}, 0.5, std::string("четвертий"),
                                        std::monostate{}}}));
  EXPECT_TRUE(db->execute_returning({{"UPDATE t SET s = 'x' WHERE id = ?", {std::int64_t{4}}}}).empty());
  EXPECT_THROW(db->execute_returning({{"INSERT INTO t (id, n) VALUES (?, ?) RETURNING id",
                                       {std::int64_t{5}, std::int64_t{50}}},
                                      {"INSERT INTO t (id, n) VALUES (?, ?)", {std::int64_t{6}, std::int64_t{40}}}}),
               DatabaseError);
  EXPECT_EQ(db->fetchone("SELECT COUNT(*) FROM t"), (DbRow{std::int64_t{1}}));
}

// A transaction may write a table that an earlier statement of the same transaction creates.
TEST_P(DatabaseContractTest, TransactionWritesATableItCreated) {
  EXPECT_EQ(db->execute_transaction({{"CREATE TABLE fresh (x BIGINT)", {}},
                                     {"INSERT INTO fresh (x) VALUES (?)", {std::int64_t{7}}},
                                     {"INSERT INTO fresh (x) VALUES (?)", {std::int64_t{8}}}}),
            (std::vector<std::int64_t>{0, 1, 1}));
  EXPECT_EQ(db->fetchall("SELECT x FROM fresh ORDER BY x"),
            (std::vector<DbRow>{{std::int64_t{7}}, {std::int64_t{8}}}));
}

// Errors carry what the database said: here the name of the table it does not know.
TEST_P(DatabaseContractTest, ErrorsCarryTheDatabasesMessage) {
  const std::vector<std::function<void()>> calls{
      [&] { db->fetchall("SELECT * FROM missing_table"); },
      [&] { db->execute("INSERT INTO missing_table VALUES (?)", {std::int64_t{1}}); },
      [&] { db->executemany("DELETE FROM missing_table WHERE x = ?", {{std::int64_t{1}}}); },
      [&] { db->execute_transaction({{"UPDATE missing_table SET x = 1", {}}}); },
  };
  for (std::size_t i = 0; i < calls.size(); ++i) {
    try {
      calls[i]();
      ADD_FAILURE() << "call " << i << " did not throw";
    } catch (const DatabaseError& error) {
      EXPECT_NE(std::string(error.what()).find("missing_table"), std::string::npos) << i << ": " << error.what();
    }
  }
  EXPECT_TRUE(all().empty());
}

TEST_P(DatabaseContractTest, FailingStatementLeavesTheLockFree) {
  EXPECT_THROW(db->fetchall("SELECT * FROM users_350000000000001"), DatabaseError);
  auto other = std::async(std::launch::async, [&] {
    db->execute("INSERT INTO t (id, n) VALUES (?, ?)", {std::int64_t{1}, std::int64_t{1}});
    return db->fetchone("SELECT n FROM t");
  });
  ASSERT_EQ(other.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  EXPECT_EQ(other.get(), (DbRow{std::int64_t{1}}));
}

TEST_P(DatabaseContractTest, TwoThreadsInterleaveWholeCalls) {
  auto writer = [&](std::int64_t base) {
    for (std::int64_t i = 0; i < 200; ++i) {
      EXPECT_EQ(db->execute("INSERT INTO t (id, n) VALUES (?, ?)", {base + i, base + i}), 1);
      EXPECT_EQ(db->fetchone("SELECT n FROM t WHERE n = ?", {base + i}), (DbRow{base + i}));
    }
  };
  std::thread a(writer, 0);
  std::thread b(writer, 1000);
  a.join();
  b.join();
  EXPECT_EQ(db->fetchone("SELECT COUNT(*) FROM t"), (DbRow{std::int64_t{400}}));
}

TEST_P(DatabaseContractTest, ClosedConnectionRefusesCalls) {
  EXPECT_TRUE(db->is_open());
  db->close();
  EXPECT_FALSE(db->is_open());
  EXPECT_THROW(db->execute("SELECT 1"), DatabaseError);
  EXPECT_THROW(db->fetchall("SELECT 1"), DatabaseError);
}

TEST_P(DatabaseContractTest, CreatingAndDroppingATableMoveItsCounter) {
  const auto& u = db->change_counter("u");
  const std::uint64_t start = u.load();
  db->execute("CREATE TABLE u (x INTEGER)");
  const std::uint64_t created = u.load();
  EXPECT_NE(created, start);
  db->execute("DROP TABLE u");
  EXPECT_NE(u.load(), created);
}

TEST_P(DatabaseContractTest, ObserverSeesEveryStatementOfCallsThatSucceeded) {
  std::vector<std::string> seen;
  db->observe_statements([&](std::string_view sql) {
    seen.emplace_back(sql);
    // Statements of its own run: the lock is free by now.
    if (sql.starts_with("INSERT")) {
      EXPECT_TRUE(db->fetchone("SELECT COUNT(*) FROM t").has_value());
    }
  });
  db->execute("INSERT INTO t (id, n) VALUES (1, 1)");
  db->execute_transaction({{"UPDATE t SET s = 'a'", {}}, {"DELETE FROM t WHERE n = 5", {}}});
  db->executemany("UPDATE t SET r = ?", {{1.5}, {2.5}});
  EXPECT_THROW(db->execute("INSERT INTO missing VALUES (1)"), DatabaseError);
  db->observe_statements({});
  db->fetchall("SELECT * FROM t");
  EXPECT_EQ(seen, (std::vector<std::string>{"INSERT INTO t (id, n) VALUES (1, 1)", "SELECT COUNT(*) FROM t",
                                            "UPDATE t SET s = 'a'", "DELETE FROM t WHERE n = 5",
                                            "UPDATE t SET r = ?", "UPDATE t SET r = ?"}));
}

INSTANTIATE_TEST_SUITE_P(Engines, DatabaseContractTest, ::testing::Values(Engine::SQLite, Engine::PostgreSQL),
                         [](const auto& info) { return testing::engine_name(info.param); });

}  // namespace
}  // namespace kestrin
