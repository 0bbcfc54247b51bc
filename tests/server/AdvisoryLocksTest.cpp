// AdvisoryLocks on the throwaway cluster: one session holds a lock at a time, pg_locks shows it to any connection
// of the same database, a terminated session loses its locks and its owner learns so at the next check, and the
// keys of names stay what they were.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "server/db/PgConn.hpp"
#include "server/fleet/AdvisoryLocks.hpp"
#include "support/FreshDatabase.hpp"
#include "support/PgCluster.hpp"

namespace kestrin {
namespace {

using fleet::AdvisoryLocks;
using fleet::lock_held;
using fleet::LockKey;

class AdvisoryLocksTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NO_THROW(database.emplace(testing::Engine::PostgreSQL));
    conninfo = database->setting().connection;
    observer = std::make_unique<PgConn>(conninfo);
  }

  // Ends the session at once, as the server's administrator would, and waits (at most 20 s) until it is gone.
  void terminate(const AdvisoryLocks& locks) {
    ASSERT_EQ(observer->fetchone("SELECT pg_terminate_backend(?, 20000)", {std::int64_t{locks.backend_pid()}}),
              (DbRow{std::int64_t{1}}));
  }

  std::optional<testing::FreshDatabase> database;
  std::string conninfo;
  std::unique_ptr<PgConn> observer;
};

TEST_F(AdvisoryLocksTest, OneSessionHoldsALockAtATime) {
  AdvisoryLocks first(conninfo), second(conninfo);
  const LockKey duties = AdvisoryLocks::key_of(1, "duties");
  EXPECT_FALSE(lock_held(*observer, duties));
  EXPECT_TRUE(first.try_lock(duties));
  EXPECT_TRUE(first.try_lock(duties));
  EXPECT_TRUE(first.holds(duties));
  EXPECT_TRUE(lock_held(*observer, duties));
  EXPECT_FALSE(second.try_lock(duties));
  EXPECT_FALSE(second.holds(duties));

  first.unlock(duties);  // taken once, so given back at once
  EXPECT_FALSE(first.holds(duties));
  EXPECT_FALSE(lock_held(*observer, duties));
  EXPECT_TRUE(second.try_lock(duties));
  first.unlock(duties);  // not held: nothing
  EXPECT_TRUE(lock_held(*observer, duties));
  EXPECT_TRUE(first.check());
  EXPECT_TRUE(second.check());
  EXPECT_TRUE(second.holds(duties));
}

// Keys differing in either part are other locks; negative keys show in pg_locks as unsigned and are found there.
TEST_F(AdvisoryLocksTest, EachKeyIsALockOfItsOwn) {
  AdvisoryLocks first(conninfo), second(conninfo);
  const LockKey taken{7, 42};
  ASSERT_TRUE(first.try_lock(taken));
  for (const LockKey other : {LockKey{7, 43}, LockKey{8, 42}, LockKey{-7, -42}, LockKey{42, 7}}) {
    EXPECT_FALSE(lock_held(*observer, other)) << other.space << "," << other.id;
    EXPECT_TRUE(second.try_lock(other)) << other.space << "," << other.id;
    EXPECT_TRUE(lock_held(*observer, other)) << other.space << "," << other.id;
  }
  EXPECT_TRUE(second.check());
  EXPECT_TRUE(second.holds(LockKey{-7, -42}));
  EXPECT_TRUE(first.check());
}

// Advisory locks belong to their database: another database of the same server neither sees nor shares them.
TEST_F(AdvisoryLocksTest, LocksAreThoseOfTheirDatabase) {
  std::optional<testing::FreshDatabase> elsewhere;
  ASSERT_NO_THROW(elsewhere.emplace(testing::Engine::PostgreSQL));
  AdvisoryLocks here(conninfo), there(elsewhere->setting().connection);
  PgConn observer_there(elsewhere->setting().connection);
  const LockKey duties = AdvisoryLocks::key_of(1, "duties");
  ASSERT_TRUE(here.try_lock(duties));
  EXPECT_FALSE(lock_held(observer_there, duties));
  EXPECT_TRUE(there.try_lock(duties));
}

TEST_F(AdvisoryLocksTest, ATerminatedSessionLosesItsLocks) {
  AdvisoryLocks holder(conninfo), other(conninfo);
  const LockKey duties = AdvisoryLocks::key_of(1, "duties");
  ASSERT_TRUE(holder.try_lock(duties));
  ASSERT_FALSE(other.try_lock(duties));
  terminate(holder);
  EXPECT_TRUE(other.try_lock(duties));
  EXPECT_TRUE(holder.holds(duties));  // as last known
  EXPECT_FALSE(holder.check());
  EXPECT_FALSE(holder.holds(duties));
  EXPECT_TRUE(holder.check());
  EXPECT_FALSE(holder.try_lock(duties));
}

// While the database takes no connection, each check fails without throwing; the first one after it does again
// reconnects, and the next finds all as it was.
TEST_F(AdvisoryLocksTest, AFailedReconnectionIsTriedAgainAtTheNextCheck) {
  AdvisoryLocks holder(conninfo);
  const LockKey duties = AdvisoryLocks::key_of(1, "duties");
  ASSERT_TRUE(holder.try_lock(duties));
  const std::string name = as_text(observer->fetchone("SELECT current_database()")->front());
  PgConn maintenance(testing::PgCluster::shared().conninfo("postgres"));
  maintenance.execute("ALTER DATABASE " + name + " ALLOW_CONNECTIONS false");
  terminate(holder);
  EXPECT_FALSE(holder.check());
  EXPECT_THROW(holder.try_lock(duties), DatabaseError);
  EXPECT_FALSE(holder.check());
  maintenance.execute("ALTER DATABASE " + name + " ALLOW_CONNECTIONS true");
  EXPECT_FALSE(holder.check());
  EXPECT_TRUE(holder.check());
  EXPECT_TRUE(holder.try_lock(duties));
  EXPECT_TRUE(lock_held(*observer, duties));
}

TEST_F(AdvisoryLocksTest, ConnectionFailureKeepsThePasswordToItself) {
  try {
    AdvisoryLocks locks(testing::PgCluster::shared().conninfo("no_such_database") + " password=sekret-4711");
    ADD_FAILURE() << "connected";
  } catch (const DatabaseError& error) {
    const std::string message = error.what();
    EXPECT_NE(message.find("no_such_database"), std::string::npos) << message;
    EXPECT_EQ(message.find("sekret"), std::string::npos) << message;
  }
}

struct NamedKey {
  std::int32_t space;
  const char* name;
  std::uint32_t id;  // 32-bit FNV-1a of the name's UTF-8 bytes
};

TEST(AdvisoryLockKeys, KeyOfANameIsItsFnv1aHash) {
  const std::vector<NamedKey> cases{
      {0, "", 0x811c9dc5},
      {1, "a", 0xe40c292c},
      {1, "foobar", 0xbf9cf968},
      {2, "duties", 0x210a6e4d},
      {-3, "шлюз", 0x360d67d7},  // d1 88 d0 bb d1 8e d0 b7
      {2, "gateway-1", 0x41fbbdf7},
      {2, "gateway-2", 0x42fbbf8a},
  };
  for (const auto& c : cases)
    EXPECT_EQ(AdvisoryLocks::key_of(c.space, c.name), (LockKey{c.space, static_cast<std::int32_t>(c.id)})) << c.name;
}

}  // namespace
}  // namespace kestrin
