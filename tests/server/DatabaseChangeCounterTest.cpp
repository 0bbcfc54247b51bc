// The change counters of each engine: a call that changes a table moves that table's counter once it has
// committed; anything else (a read, a change of no row, a rollback, a write of another table) leaves it.
#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <tuple>

#include <gtest/gtest.h>

#include "support/TestDatabase.hpp"

namespace kestrin {
namespace {

using testing::Engine;
using testing::TestDatabase;

struct CounterCase {
  const char* name;
  std::function<void(Database&)> call;
  bool t_moves;
  bool other_moves = false;
};

void PrintTo(const CounterCase& c, std::ostream* out) { *out << c.name; }

class ChangeCounterTest : public ::testing::TestWithParam<std::tuple<Engine, CounterCase>> {
 protected:
  void SetUp() override {
    ASSERT_NO_THROW(store = std::make_unique<TestDatabase>(std::get<Engine>(GetParam())));
    db = &store->db();
    db->execute("CREATE TABLE t (id BIGINT PRIMARY KEY, n BIGINT UNIQUE, s TEXT)");
    db->execute("CREATE TABLE other (x INTEGER UNIQUE)");
    db->executemany("INSERT INTO t (id, n) VALUES (?, ?)",
                    {{std::int64_t{1}, std::int64_t{1}}, {std::int64_t{2}, std::int64_t{2}}});
  }

  std::unique_ptr<TestDatabase> store;
  Database* db = nullptr;
};

TEST_P(ChangeCounterTest, MovesOnlyForCommittedChangesOfItsTable) {
  const CounterCase& c = std::get<CounterCase>(GetParam());
  const auto& t = db->change_counter("t");
  const auto& other = db->change_counter("other");
  const std::uint64_t t_before = t.load(), other_before = other.load();
  try {
    c.call(*db);
  } catch (const DatabaseError&) {
  }
  EXPECT_EQ(t.load() != t_before, c.t_moves);
  EXPECT_EQ(other.load() != other_before, c.other_moves);
}

INSTANTIATE_TEST_SUITE_P(
    Calls, ChangeCounterTest,
    ::testing::Combine(
        ::testing::Values(Engine::SQLite, Engine::PostgreSQL),
        ::testing::Values(
            CounterCase{"Insert", [](auto& db) { db.execute("INSERT INTO t (id, n) VALUES (3, 3)"); }, true},
            CounterCase{"UpdateOfARow", [](auto& db) { db.execute("UPDATE t SET s = 'x' WHERE n = 1"); }, true},
            CounterCase{"UpdateOfNoRow", [](auto& db) { db.execute("UPDATE t SET s = 'x' WHERE n = 9"); }, false},
            CounterCase{"DeleteOfEveryRow", [](auto& db) { db.execute("DELETE FROM t"); }, true},
            CounterCase{"DeleteOfNoRow", [](auto& db) { db.execute("DELETE FROM t WHERE n = 9"); }, false},
            CounterCase{"Upsert",
                        [](auto& db) {
                          db.execute("INSERT INTO t (id, n) VALUES (9, 1) ON CONFLICT (n) DO UPDATE SET s = 'u'");
                        },
                        true},
            CounterCase{"Select", [](auto& db) { db.fetchall("SELECT * FROM t"); }, false},
            CounterCase{"DeleteReturningThroughAFetch",
                        [](auto& db) { db.fetchall("DELETE FROM t WHERE n = 2 RETURNING n"); }, true},
            CounterCase{"Batch",
                        [](auto& db) {
                          db.executemany("INSERT INTO t (id, n) VALUES (?, ?)", {{std::int64_t{3}, std::int64_t{3}}});
                        },
                        true},
            CounterCase{"TransactionRolledBack",
                        [](auto& db) {
                          db.execute_transaction({{"DELETE FROM t", {}}, {"INSERT INTO missing VALUES (1)", {}}});
                        },
                        false},
            CounterCase{"FailingStatement", [](auto& db) { db.execute("INSERT INTO t (id, n) VALUES (1, 1)"); },
                        false},
            CounterCase{"WriteOfAnotherTable", [](auto& db) { db.execute("INSERT INTO other VALUES (1)"); }, false,
                        true},
            CounterCase{"TransactionOverBothTables",
                        [](auto& db) {
                          db.execute_transaction({{"INSERT INTO other VALUES (?)", {std::int64_t{2}}},
                                                  {"UPDATE t SET s = ? WHERE n = ?", {std::string("b"), std::int64_t{2}}}});
                        },
                        true, true},
            CounterCase{"DropAndCreate",
                        [](auto& db) {
                          db.execute("DROP TABLE t");
                          db.execute("CREATE TABLE t (n INTEGER)");
                        },
                        true})),
    [](const auto& info) {
      return testing::engine_name(std::get<Engine>(info.param)) + "_" + std::get<CounterCase>(info.param).name;
    });

}  // namespace
}  // namespace kestrin
