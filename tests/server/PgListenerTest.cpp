// PgListener on the throwaway cluster: notifications committed by another connection arrive on the loop in commit
// order and intact, rolled-back and unheard channels' ones never do, a restarted server is reconnected to, and
// stop() silences the handlers.
#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <asio.hpp>
#include <gtest/gtest.h>

#include "server/db/PgConn.hpp"
#include "server/fleet/Notify.hpp"
#include "server/fleet/PgListener.hpp"
#include "support/FreshDatabase.hpp"
#include "support/LogCapture.hpp"
#include "support/PgCluster.hpp"

namespace kestrin {
namespace {

using fleet::notify_statement;
using fleet::PgListener;
using testing::PgCluster;
using Heard = std::pair<std::string, std::string>;  // channel, payload

constexpr auto kListenerGuard = std::chrono::seconds(30);

class PgListenerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NO_THROW(database.emplace(testing::Engine::PostgreSQL));
    conninfo = database->setting().connection;
  }

  std::unique_ptr<PgListener> listen_on(std::vector<std::string> channels) {
    auto listener = std::make_unique<PgListener>(
        io.get_executor(), conninfo, std::move(channels),
        [this](const std::string& channel, const std::string& payload) { on_heard(channel, payload); },
        [this] { ++resumed; });
    listener->start();
    return listener;
  }

  // One committed transaction from a connection of the fleet's, its statements' changed-row counts.
  std::vector<std::int64_t> commit(const std::vector<DbStatement>& statements) {
    return PgConn(conninfo).execute_transaction(statements);
  }

  // Runs the loop until `done` holds (true), or until it runs out of work or the guard passes (then whether it holds).
  bool run_loop_until(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + kListenerGuard;
    while (!done() && std::chrono::steady_clock::now() < deadline)
      if (io.run_one_until(deadline) == 0 && io.stopped()) break;
    return done();
  }

  bool heard_count(std::size_t count) const { return heard.size() >= count; }

  asio::io_context io;
  std::optional<testing::FreshDatabase> database;
  std::string conninfo;
  std::vector<Heard> heard;
  std::function<void(const std::string&, const std::string&)> on_heard = [this](const std::string& channel,
                                                                              const std::string& payload) {
    heard.emplace_back(channel, payload);
  };
  int resumed = 0;
};

// On a cluster of its own, which the test restarts.
class PgListenerRestartTest : public PgListenerTest {
 protected:
  void SetUp() override {
    ASSERT_NO_THROW(cluster = PgCluster::start_private());
    conninfo = cluster->conninfo(cluster->create_database());
  }

  std::unique_ptr<PgCluster> cluster;
};

// 3999 two-byte letters and one more byte: exactly the limit.
std::string payload_at_the_limit() {
  std::string payload;
  for (int i = 0; i < 3999; ++i) payload += "ї";
  return payload + "!";
}

// Channel names are quoted: mixed case and spaces are kept. The notifications go with the writes of their
// transaction, in commit order, the same one again in a later transaction too.
TEST_F(PgListenerTest, NotificationsArriveInCommitOrderIntact) {
  const std::string at_limit = payload_at_the_limit();
  ASSERT_EQ(at_limit.size(), fleet::kMaxNotifyPayload);
  commit({{"CREATE TABLE gates (id BIGINT)", {}}});
  const auto listener = listen_on({"Gates", "fleet users"});
  EXPECT_EQ(commit({{"INSERT INTO gates (id) VALUES (1), (2)", {}},
                    notify_statement("Gates", "1"),
                    notify_statement("fleet users", "ключ ✓ \"quoted\" 'too'")}),
            (std::vector<std::int64_t>{2, 0, 0}));
  commit({notify_statement("Gates", at_limit)});
  commit({notify_statement("fleet users", ""), notify_statement("Gates", "1")});
  ASSERT_TRUE(run_loop_until([&] { return heard_count(5); }));
  EXPECT_EQ(heard, (std::vector<Heard>{{"Gates", "1"},
                                       {"fleet users", "ключ ✓ \"quoted\" 'too'"},
                                       {"Gates", at_limit},
                                       {"fleet users", ""},
                                       {"Gates", "1"}}));
  EXPECT_EQ(resumed, 0);
}

// Channels differing only in case are others; the later notification shows the earlier ones were passed over.
TEST_F(PgListenerTest, OnlyListenedChannelsArrive) {
  const auto listener = listen_on({"Gates"});
  commit({notify_statement("gates", "a"), notify_statement("GATES", "b"), notify_statement("users", "c")});
  commit({notify_statement("Gates", "d")});
  ASSERT_TRUE(run_loop_until([&] { return heard_count(1); }));
  EXPECT_EQ(heard, (std::vector<Heard>{{"Gates", "d"}}));
}

TEST_F(PgListenerTest, RolledBackNotificationNeverArrives) {
  const auto listener = listen_on({"gates"});
  EXPECT_THROW(commit({notify_statement("gates", "rolled back"), {"INSERT INTO no_such_table VALUES (1)", {}}}),
               DatabaseError);
  commit({notify_statement("gates", "committed")});
  ASSERT_TRUE(run_loop_until([&] { return heard_count(1); }));
  EXPECT_EQ(heard, (std::vector<Heard>{{"gates", "committed"}}));
}

// Stopped with its wait on the socket in flight and a notification there to read: the loop runs out of work
// without a handler.
TEST_F(PgListenerTest, StopLeavesNoHandlerToRun) {
  const auto listener = listen_on({"gates"});
  commit({notify_statement("gates", "first")});
  ASSERT_TRUE(run_loop_until([&] { return heard_count(1); }));
  commit({notify_statement("gates", "second")});
  listener->stop();
  listener->stop();
  run_loop_until([] { return false; });
  EXPECT_TRUE(io.stopped());
  EXPECT_EQ(heard, (std::vector<Heard>{{"gates", "first"}}));
}

TEST_F(PgListenerTest, StopFromTheHandlerEndsDelivery) {
  std::unique_ptr<PgListener> listener;
  on_heard = [&](const std::string& channel, const std::string& payload) {
    heard.emplace_back(channel, payload);
    listener->stop();
  };
  listener = listen_on({"gates"});
  commit({notify_statement("gates", "1"), notify_statement("gates", "2")});
  run_loop_until([] { return false; });
  EXPECT_TRUE(io.stopped());
  EXPECT_EQ(heard, (std::vector<Heard>{{"gates", "1"}}));
}

TEST_F(PgListenerTest, FailedStartThrowsWithoutTheConnectionString) {
  const std::string secret_conninfo = PgCluster::shared().conninfo("no_such_database") + " password=sekret-4711";
  PgListener listener(io.get_executor(), secret_conninfo, {"gates"}, [](const std::string&, const std::string&) {},
                      [] {});
  try {
    listener.start();
    ADD_FAILURE() << "started";
  } catch (const DatabaseError& error) {
    const std::string message = error.what();
    EXPECT_NE(message.find("no_such_database"), std::string::npos) << message;
    EXPECT_EQ(message.find("sekret"), std::string::npos) << message;
    EXPECT_EQ(message.find(secret_conninfo), std::string::npos) << message;
  }
}

// Notifications sent while it was away are lost; those sent after on_resumed arrive again.
TEST_F(PgListenerRestartTest, ReconnectsAfterTheServerRestarts) {
  testing::LogCapture log;
  const auto listener = listen_on({"gates"});
  commit({notify_statement("gates", "before")});
  ASSERT_TRUE(run_loop_until([&] { return heard_count(1); }));
  cluster->restart();
  ASSERT_TRUE(run_loop_until([&] { return resumed == 1; }));
  commit({notify_statement("gates", "after")});
  ASSERT_TRUE(run_loop_until([&] { return heard_count(2); }));
  EXPECT_EQ(heard, (std::vector<Heard>{{"gates", "before"}, {"gates", "after"}}));
  EXPECT_EQ(resumed, 1);
  const auto lines = log.lines();
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const testing::LoggedLine& line) {
                            return line.logger == "PgListener" && line.level == spdlog::level::warn;
                          }),
            1);
  EXPECT_TRUE(log.contains(spdlog::level::info, "Listening for notifications again"));
}

}  // namespace
}  // namespace kestrin
