// notify_statement: what it refuses before the server sees it, and that its limit is the server's own.
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "server/db/PgConn.hpp"
#include "server/fleet/Notify.hpp"
#include "support/FreshDatabase.hpp"

namespace kestrin {
namespace {

using fleet::kMaxNotifyPayload;
using fleet::notify_statement;

struct RefusedNotify {
  const char* what;
  std::string channel;
  std::string payload;
};

TEST(NotifyStatementTest, RefusesAnEmptyChannelAndAnOversizePayload) {
  const std::vector<RefusedNotify> cases{
      {"empty channel", "", "x"},
      {"payload one byte over", "gates", std::string(kMaxNotifyPayload + 1, 'x')},
      {"multi-byte payload one byte over", "gates", std::string(kMaxNotifyPayload - 1, 'x') + "ї"},
  };
  for (const auto& c : cases) EXPECT_THROW(notify_statement(c.channel, c.payload), std::invalid_argument) << c.what;
}

// At the limit the server takes it; a byte more, sent by hand, it refuses.
TEST(NotifyStatementTest, TheLimitIsTheServers) {
  std::optional<testing::FreshDatabase> database;
  ASSERT_NO_THROW(database.emplace(testing::Engine::PostgreSQL));
  PgConn db(database->setting().connection);
  const DbStatement at_limit = notify_statement("gates", std::string(kMaxNotifyPayload, 'x'));
  EXPECT_EQ(at_limit.sql, "SELECT pg_notify(?, ?)");
  EXPECT_NO_THROW(db.execute_transaction({at_limit}));
  EXPECT_THROW(db.execute_transaction({{at_limit.sql, {std::string("gates"), std::string(kMaxNotifyPayload + 1, 'x')}}}),
               DatabaseError);
}

}  // namespace
}  // namespace kestrin
