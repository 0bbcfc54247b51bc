// SQLiteConnClass over a real database file: typed values, fetch forms, transactions and the lock.
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <functional>
#include <future>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "common/Locations.hpp"
#include "server/db/SQLiteConn.hpp"
#include "support/SyncCountingVfs.hpp"

namespace kestrin {
namespace {

class SQLiteConnTest : public ::testing::Test {
 protected:
  void SetUp() override {
    static std::atomic<int> counter{0};
    path = locations().PROGRAM_DATA_DIR / ("conn-" + std::to_string(::getpid()) + "-" + std::to_string(counter++) +
                                           ".sqlite");
    db = std::make_unique<SQLiteConnClass>(path);
    db->execute("CREATE TABLE t (id INTEGER PRIMARY KEY, n INTEGER UNIQUE, r REAL, s TEXT, b BLOB)");
  }
  void TearDown() override {
    db.reset();
    for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(path.string() + suffix);
  }

  std::vector<DbRow> all() { return db->fetchall("SELECT * FROM t ORDER BY id"); }

  std::filesystem::path path;
  std::unique_ptr<SQLiteConnClass> db;
};

TEST_F(SQLiteConnTest, ValuesComeBackWithTheirKinds) {
  db->execute("INSERT INTO t (n, r, s, b) VALUES (?, ?, ?, ?)",
              {std::int64_t{-7}, 2.5, std::string("text'; DROP TABLE t; --"), Bytes{0x00, 0xff, 0x10}});
  db->execute("INSERT INTO t (n, r, s, b) VALUES (?, ?, ?, ?)",
              {std::monostate{}, std::monostate{}, std::string(), Bytes{}});
  const auto rows = all();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0], (DbRow{std::int64_t{1}, std::int64_t{-7}, 2.5, std::string("text'; DROP TABLE t; --"),
                            Bytes{0x00, 0xff, 0x10}}));
  EXPECT_EQ(rows[1], (DbRow{std::int64_t{2}, std::monostate{}, std::monostate{}, std::string(), Bytes{}}));
}

TEST_F(SQLiteConnTest, ExecuteReturnsTheRowsItChanged) {
  EXPECT_EQ(db->execute("INSERT INTO t (n) VALUES (?)", {std::int64_t{1}}), 1);
  EXPECT_EQ(db->execute("INSERT INTO t (n) VALUES (?)", {std::int64_t{2}}), 1);
  EXPECT_EQ(db->execute("UPDATE t SET s = ?", {std::string("x")}), 2);
  EXPECT_EQ(db->execute("UPDATE t SET s = ? WHERE n = ?", {std::string("y"), std::int64_t{9}}), 0);
  EXPECT_EQ(db->execute("CREATE TABLE other (x)"), 0);
}

TEST_F(SQLiteConnTest, FetchFormsOnEmptyAndFullResults) {
  EXPECT_EQ(db->fetchone("SELECT n FROM t"), std::nullopt);
  EXPECT_TRUE(db->fetchall("SELECT n FROM t").empty());
  db->executemany("INSERT INTO t (n) VALUES (?)", {{std::int64_t{3}}, {std::int64_t{1}}, {std::int64_t{2}}});
  EXPECT_EQ(db->fetchone("SELECT n FROM t ORDER BY n"), (DbRow{std::int64_t{1}}));
  EXPECT_EQ(db->fetchall("SELECT n FROM t WHERE n > ? ORDER BY n", {std::int64_t{1}}),
            (std::vector<DbRow>{{std::int64_t{2}}, {std::int64_t{3}}}));
}

// Many more distinct statements than the cache holds (as with one users table per device), with one shared
// statement used between them: every statement keeps giving its own result as others are evicted.
TEST_F(SQLiteConnTest, StatementsKeepTheirResultsAcrossCacheEviction) {
  db->execute("INSERT INTO t (n) VALUES (?)", {std::int64_t{5}});
  for (std::int64_t round = 0; round < 2; ++round) {
    for (std::int64_t i = 0; i < 1000; ++i) {
      const auto sql = "SELECT n + " + std::to_string(i) + " + ? FROM t";
      ASSERT_EQ(db->fetchone(sql, {round}), (DbRow{5 + i + round})) << sql;
      ASSERT_EQ(db->fetchone("SELECT n FROM t"), (DbRow{std::int64_t{5}}));
    }
  }
}

// Commits are not flushed to the disk one by one: sync() flushes the log once for all of them, and only when
// something was written since the last flush.
TEST_F(SQLiteConnTest, CommitsReachTheDiskTogetherThroughSync) {
  const auto before = testing::wal_syncs();
  for (std::int64_t n = 0; n < 20; ++n) db->execute("INSERT INTO t (n) VALUES (?)", {n});
  EXPECT_EQ(testing::wal_syncs(), before);
  db->sync();
  EXPECT_EQ(testing::wal_syncs(), before + 1);
  EXPECT_EQ(db->fetchall("SELECT n FROM t").size(), 20u);
  db->sync();
  EXPECT_EQ(testing::wal_syncs(), before + 1);
  db->execute_transaction({{"DELETE FROM t WHERE n < ?", {std::int64_t{10}}}});
  db->sync();
  EXPECT_EQ(testing::wal_syncs(), before + 2);
}

TEST_F(SQLiteConnTest, ParameterCountMustMatch) {
  EXPECT_THROW(db->execute("INSERT INTO t (n) VALUES (?)"), DatabaseError);
  EXPECT_THROW(db->execute("INSERT INTO t (n) VALUES (?)", {std::int64_t{1}, std::int64_t{2}}), DatabaseError);
  EXPECT_THROW(db->execute("INSERT INTO t (n) VALUES (1); DELETE FROM t"), DatabaseError);
  EXPECT_TRUE(all().empty());
}

TEST_F(SQLiteConnTest, FailingBatchLeavesTheTableAsItWas) {
  db->execute("INSERT INTO t (n, s) VALUES (?, ?)", {std::int64_t{5}, std::string("kept")});
  const auto before = all();
  EXPECT_THROW(db->executemany("INSERT INTO t (n) VALUES (?)", {{std::int64_t{6}}, {std::int64_t{7}}, {std::int64_t{5}}}),
               DatabaseError);
  EXPECT_EQ(all(), before);
  EXPECT_THROW(db->execute_transaction({{"UPDATE t SET s = ?", {std::string("changed")}},
                                        {"INSERT INTO missing VALUES (?)", {std::int64_t{1}}}}),
               DatabaseError);
  EXPECT_EQ(all(), before);
  // The wrapper stays usable and a later batch commits.
  db->executemany("INSERT INTO t (n) VALUES (?)", {{std::int64_t{6}}, {std::int64_t{7}}});
  EXPECT_EQ(db->execute_transaction({{"UPDATE t SET s = ? WHERE n = ?", {std::string("a"), std::int64_t{6}}},
                                     {"DELETE FROM t WHERE n = ?", {std::int64_t{7}}}}),
            (std::vector<std::int64_t>{1, 1}));
  EXPECT_EQ(all().size(), 2u);
}

TEST_F(SQLiteConnTest, CommittedChangesAreSeenByAnotherConnection) {
  db->execute("INSERT INTO t (n) VALUES (?)", {std::int64_t{1}});
  db->executemany("INSERT INTO t (n) VALUES (?)", {{std::int64_t{2}}});
  SQLiteConnClass other(path);
  EXPECT_EQ(other.fetchone("SELECT COUNT(*) FROM t"), (DbRow{std::int64_t{2}}));
}

TEST_F(SQLiteConnTest, FailingStatementLeavesTheLockFree) {
  EXPECT_THROW(db->fetchall("SELECT * FROM users_350000000000001"), DatabaseError);
  auto other = std::async(std::launch::async, [&] {
    db->execute("INSERT INTO t (n) VALUES (?)", {std::int64_t{1}});
    return db->fetchone("SELECT n FROM t");
  });
  ASSERT_EQ(other.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  EXPECT_EQ(other.get(), (DbRow{std::int64_t{1}}));
}

TEST_F(SQLiteConnTest, TwoThreadsInterleaveWholeCalls) {
  auto writer = [&](std::int64_t base) {
    for (std::int64_t i = 0; i < 200; ++i) {
      EXPECT_EQ(db->execute("INSERT INTO t (n) VALUES (?)", {base + i}), 1);
      EXPECT_EQ(db->fetchone("SELECT n FROM t WHERE n = ?", {base + i}), (DbRow{base + i}));
    }
  };
  std::thread a(writer, 0);
  std::thread b(writer, 1000);
  a.join();
  b.join();
  EXPECT_EQ(db->fetchone("SELECT COUNT(*) FROM t"), (DbRow{std::int64_t{400}}));
}

TEST_F(SQLiteConnTest, ClosedConnectionRefusesCalls) {
  EXPECT_TRUE(db->is_open());
  db->close();
  EXPECT_FALSE(db->is_open());
  EXPECT_THROW(db->execute("SELECT 1"), DatabaseError);
}

TEST(SQLiteConnOpen, NotADatabaseFails) {
  const auto path = locations().PROGRAM_DATA_DIR / ("garbage-" + std::to_string(::getpid()) + ".sqlite");
  {
    std::ofstream out(path);
    out << std::string(4096, 'x');
  }
  EXPECT_THROW(SQLiteConnClass{path}, DatabaseError);
  std::filesystem::remove(path);
}

// A call that changes a table moves that table's change counter once it has committed; anything else leaves it.
struct CounterCase {
  const char* name;
  std::function<void(Database&)> call;
  bool t_moves;
  bool other_moves = false;
};

void PrintTo(const CounterCase& c, std::ostream* out) { *out << c.name; }

class ChangeCounterTest : public SQLiteConnTest, public ::testing::WithParamInterface<CounterCase> {};

TEST_P(ChangeCounterTest, MovesOnlyForCommittedChangesOfItsTable) {
  db->execute("CREATE TABLE other (x INTEGER UNIQUE)");
  db->executemany("INSERT INTO t (n) VALUES (?)", {{std::int64_t{1}}, {std::int64_t{2}}});
  const auto& t = db->change_counter("t");
  const auto& other = db->change_counter("other");
  const std::uint64_t t_before = t.load(), other_before = other.load();
  try {
    GetParam().call(*db);
  } catch (const DatabaseError&) {
  }
  EXPECT_EQ(t.load() != t_before, GetParam().t_moves);
  EXPECT_EQ(other.load() != other_before, GetParam().other_moves);
}

INSTANTIATE_TEST_SUITE_P(
    Calls, ChangeCounterTest,
    ::testing::Values(
        CounterCase{"Insert", [](auto& db) { db.execute("INSERT INTO t (n) VALUES (3)"); }, true},
        CounterCase{"UpdateOfARow", [](auto& db) { db.execute("UPDATE t SET s = 'x' WHERE n = 1"); }, true},
        CounterCase{"UpdateOfNoRow", [](auto& db) { db.execute("UPDATE t SET s = 'x' WHERE n = 9"); }, false},
        CounterCase{"DeleteOfEveryRow", [](auto& db) { db.execute("DELETE FROM t"); }, true},
        CounterCase{"DeleteOfNoRow", [](auto& db) { db.execute("DELETE FROM t WHERE n = 9"); }, false},
        CounterCase{"Upsert",
                    [](auto& db) { db.execute("INSERT INTO t (n) VALUES (1) ON CONFLICT(n) DO UPDATE SET s = 'u'"); },
                    true},
        CounterCase{"Select", [](auto& db) { db.fetchall("SELECT * FROM t"); }, false},
        CounterCase{"DeleteReturningThroughAFetch",
                    [](auto& db) { db.fetchall("DELETE FROM t WHERE n = 2 RETURNING n"); }, true},
        CounterCase{"Batch",
                    [](auto& db) { db.executemany("INSERT INTO t (n) VALUES (?)", {{std::int64_t{3}}}); }, true},
        CounterCase{"TransactionRolledBack",
                    [](auto& db) {
                      db.execute_transaction({{"DELETE FROM t", {}}, {"INSERT INTO missing VALUES (1)", {}}});
                    },
                    false},
        CounterCase{"FailingStatement", [](auto& db) { db.execute("INSERT INTO t (n) VALUES (1)"); }, false},
        CounterCase{"WriteOfAnotherTable", [](auto& db) { db.execute("INSERT INTO other VALUES (1)"); }, false, true},
        CounterCase{"DropAndCreate",
                    [](auto& db) {
                      db.execute("DROP TABLE t");
                      db.execute("CREATE TABLE t (n INTEGER)");
                    },
                    true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SQLiteConnTest, CreatingAndDroppingATableMoveItsCounter) {
  const auto& u = db->change_counter("u");
  const std::uint64_t start = u.load();
  db->execute("CREATE TABLE u (x)");
  const std::uint64_t created = u.load();
  EXPECT_NE(created, start);
  db->execute("DROP TABLE u");
  EXPECT_NE(u.load(), created);
}

TEST_F(SQLiteConnTest, ObserverSeesEveryStatementOfCallsThatSucceeded) {
  std::vector<std::string> seen;
  db->observe_statements([&](std::string_view sql) {
    seen.emplace_back(sql);
    // Statements of its own run: the lock is free by now.
    if (sql.starts_with("INSERT")) {
      EXPECT_TRUE(db->fetchone("SELECT COUNT(*) FROM t").has_value());
    }
  });
  db->execute("INSERT INTO t (n) VALUES (1)");
  db->execute_transaction({{"UPDATE t SET s = 'a'", {}}, {"DELETE FROM t WHERE n = 5", {}}});
  EXPECT_THROW(db->execute("INSERT INTO missing VALUES (1)"), DatabaseError);
  db->observe_statements({});
  db->fetchall("SELECT * FROM t");
  EXPECT_EQ(seen, (std::vector<std::string>{"INSERT INTO t (n) VALUES (1)", "SELECT COUNT(*) FROM t",
                                            "UPDATE t SET s = 'a'", "DELETE FROM t WHERE n = 5"}));
}

}  // namespace
}  // namespace kestrin
