// What SQLiteConnClass does beyond the Database contract (which DatabaseContractTest runs on every engine): the
// flushes of its write-ahead log, the file it opens, and other connections on the same file.
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <string>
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

  std::filesystem::path path;
  std::unique_ptr<SQLiteConnClass> db;
};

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

TEST_F(SQLiteConnTest, CommittedChangesAreSeenByAnotherConnection) {
  db->execute("INSERT INTO t (n) VALUES (?)", {std::int64_t{1}});
  db->executemany("INSERT INTO t (n) VALUES (?)", {{std::int64_t{2}}});
  SQLiteConnClass other(path);
  EXPECT_EQ(other.fetchone("SELECT COUNT(*) FROM t"), (DbRow{std::int64_t{2}}));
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

}  // namespace
}  // namespace kestrin
