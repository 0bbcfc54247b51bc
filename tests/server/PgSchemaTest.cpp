// The first start on a PostgreSQL database: the five tables with their columns in order, the administrator, the
// tables of our own, and gateways that start together building them once.
#include <cstdlib>
#include <future>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/utils/passwd.hpp"
#include "server/db/EngineSql.hpp"
#include "server/db/Schema.hpp"
#include "support/FreshDatabase.hpp"

namespace kestrin::testing {
namespace {

// Every test gets a new PostgreSQL database from SetUp, starts a gateway on it with open_db, and
// reads the result back over the returned connection. The administrator's password is put in the
// environment before any open_db call, because the first start stores its hash. A second open_db
// on the same setting stands for a later start, or for another gateway.
class PgSchemaTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("KESTRIN_ADMIN_PASSWORD", "correct horse", 1);
    // Built here rather than as a plain member, so that a failure to create the database is
    // reported as a failure of the test, whose body is then skipped.
    ASSERT_NO_THROW(database.emplace(Engine::PostgreSQL));
    setting = database->setting();
  }
  void TearDown() override { unsetenv("KESTRIN_ADMIN_PASSWORD"); }

  // The table name is compared as a value, so it must be given in lower case, the way PostgreSQL
  // stores unquoted names; this is also why IMEI comes back as "imei". A table that does not exist
  // gives an empty list.
  static std::vector<std::string> column_names(Database& db, const std::string& table) {
    std::vector<std::string> names;
    for (const auto& row : db.fetchall("SELECT column_name FROM information_schema.columns WHERE "
                                       "table_schema = current_schema() AND table_name = ? ORDER BY ordinal_position",
                                       {table}))
      names.push_back(as_text(row[0]));
    return names;
  }

  std::optional<FreshDatabase> database;
  DatabaseSetting setting;
};

TEST_F(PgSchemaTest, FirstStartCreatesTheTablesInTheirOrderAndTheAdministrator) {
  const auto db = open_db(setting);
  const std::vector<std::pair<std::string, std::vector<std::string>>> tables{
      {"superuser", {"row_id", "name", "password", "ask_password"}},
      {"devices", {"row_id", "imei", "name", "connection", "balance", "voltage", "update_time"}},
      {"admin_commands", {"row_id", "device_row_id", "command", "progress", "result", "status"}},
      {"users", {"row_id", "user_name", "password", "is_superuser", "disabled", "ask_password"}},
      {"permissions", {"row_id", "user_id", "perm_name"}},
  };
  for (const auto& [table, names] : tables) EXPECT_EQ(column_names(*db, table), names) << table;
  for (const char* own : {"operator_audit", "operator_audit_devices", "admin_command_details", "holidays", "alerts",
                          "alert_settings", "device_users", "device_user_lists"})
    EXPECT_TRUE(table_exists(*db, own)) << own;
  // The whole table is compared, so a second user would fail this too. The flags read: superuser,
  // not disabled, must be asked for a new password.
  EXPECT_EQ(db->fetchall("SELECT user_name, password, is_superuser, disabled, ask_password FROM users"),
            (std::vector<DbRow>{{std::string("admin"), hash_password_ipc("correct horse"), std::int64_t{1},
                                 std::int64_t{0}, std::int64_t{1}}}));
}

TEST_F(PgSchemaTest, ANewDeviceTakesTheNextRowIdAndDefaults) {
  const auto db = open_db(setting);
  db->execute("INSERT INTO devices (IMEI, name) VALUES (?, ?)", {std::string("356938035643809"), std::string("A")});
  db->execute("INSERT INTO devices (IMEI, name) VALUES (?, ?)", {std::string("356938035643810"), std::string("B")});
  // Neither insert gives a row_id, so 1 and 2 come from the table itself. The unset update_time is
  // NULL, which reads as monostate.
  EXPECT_EQ(db->fetchall("SELECT row_id, IMEI, connection, balance, voltage, update_time FROM devices ORDER BY row_id"),
            (std::vector<DbRow>{
                {std::int64_t{1}, std::string("356938035643809"), std::int64_t{0}, std::string("0.0"),
                 std::string("0.0"), std::monostate{}},
                {std::int64_t{2}, std::string("356938035643810"), std::int64_t{0}, std::string("0.0"),
                 std::string("0.0"), std::monostate{}},
            }));
}

TEST_F(PgSchemaTest, ALaterStartKeepsTheRowsAndAddsNothingTwice) {
  open_db(setting)->execute("INSERT INTO devices (IMEI) VALUES (?)", {std::string("356938035643809")});
  // A different password before the second start shows that an existing administrator is left
  // alone: the hash below is still that of the first one.
  setenv("KESTRIN_ADMIN_PASSWORD", "another", 1);
  const auto db = open_db(setting);
  EXPECT_EQ(db->fetchall("SELECT IMEI FROM devices"), (std::vector<DbRow>{{std::string("356938035643809")}}));
  EXPECT_EQ(db->fetchall("SELECT password FROM users"), (std::vector<DbRow>{{hash_password_ipc("correct horse")}}));
}

TEST_F(PgSchemaTest, GatewaysStartingTogetherCreateTheTablesOnce) {
  std::vector<std::future<std::unique_ptr<Database>>> starts;
  // std::launch::async gives each start its own thread; a deferred one would only run inside
  // get(), one after another.
  for (int i = 0; i < 4; ++i) starts.push_back(std::async(std::launch::async, [this] { return open_db(setting); }));
  std::vector<std::unique_ptr<Database>> gateways;
  // get() rethrows what open_db threw on its thread, so a gateway that lost the race with an error
  // fails here.
  for (auto& start : starts) ASSERT_NO_THROW(gateways.push_back(start.get()));
  EXPECT_EQ(gateways.front()->fetchall("SELECT user_name FROM users"), (std::vector<DbRow>{{std::string("admin")}}));
}

}  // namespace
}  // namespace kestrin::testing
