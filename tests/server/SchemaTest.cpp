// The database schema, the device users table and the first start that creates the database.
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <fstream>

#include <gtest/gtest.h>

#include "common/Locations.hpp"
#include "common/Time.hpp"
#include "common/utils/passwd.hpp"
#include "server/db/Schema.hpp"
#include "support/LogCapture.hpp"
#include "server/users/UserLists.hpp"
#include "server/users/UserSlots.hpp"
#include "support/StoredUsers.hpp"
#include "support/TestUsers.hpp"

namespace kestrin {
namespace {

using testing::LogCapture;

// Each test works on a SQLite file of its own, which open_db creates on the first start and brings
// up to date on later ones; assigning a new open_db result to db is how a test restarts the
// service. Earlier layouts are imitated by dropping a table between two starts. The initial
// password file has one fixed name for all tests, so SetUp clears it, while TearDown closes the
// connection, deletes the database with its log files and unsets the configured password.
class SchemaTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The counter separates the tests of one process, the process id separates processes that
    // share the data directory.
    static std::atomic<int> counter{0};
    path = locations().PROGRAM_DATA_DIR / ("schema-" + std::to_string(::getpid()) + "-" +
                                           std::to_string(counter++) + ".sqlite");
    // A file left by an earlier test would make the check that no file is written fail.
    std::filesystem::remove(password_file());
  }
  void TearDown() override {
    // The connection is closed before its files are deleted. Removing a file that is not there is
    // no error, so it does not matter which of the three exist.
    db.reset();
    for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(path.string() + suffix);
    unsetenv("KESTRIN_ADMIN_PASSWORD");
  }

  static std::filesystem::path password_file() { return locations().PROGRAM_DATA_DIR / "initial-admin-password"; }

  // (name, declared type, not null, default) of each column, in table order.
  std::vector<DbRow> columns(const std::string& table) {
    // A table that does not exist gives no rows and thus an empty list, not an exception.
    std::vector<DbRow> out;
    for (auto row : db->fetchall("SELECT name, type, \"notnull\", dflt_value FROM pragma_table_info(?)", {table}))
      out.push_back(row);
    return out;
  }

  std::filesystem::path path;
  std::unique_ptr<Database> db;
};

// The fallback is the default as SQL text, quotes included: "''" is an empty string and "NULL" a
// declared DEFAULT NULL, while nullopt means that no default is declared and compares as a real
// NULL.
DbRow column(const char* name, const char* type, int not_null, std::optional<std::string> fallback = std::nullopt) {
  return {std::string(name), std::string(type), std::int64_t{not_null},
          fallback ? DbValue(*fallback) : DbValue(std::monostate{})};
}

TEST_F(SchemaTest, FirstStartCreatesTablesAndAdministrator) {
  LogCapture log;
  db = open_db(path);
  EXPECT_TRUE(log.contains(spdlog::level::err, "Database does not exist!"));
  // Ordered by rowid, the tables come in the order of their creation, so the comparison fixes that
  // order as well as the names.
  EXPECT_EQ(db->fetchall("SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY rowid"),
            (std::vector<DbRow>{{std::string("superuser")}, {std::string("devices")}, {std::string("admin_commands")},
                                {std::string("users")}, {std::string("permissions")}, {std::string("operator_audit")},
                                {std::string("operator_audit_devices")}, {std::string("admin_command_details")}, {std::string("holidays")},
                               {std::string("alerts")}, {std::string("alert_settings")},
                               {std::string("device_users")}, {std::string("device_user_lists")},
                               {std::string("device_links")}}));

  // With no password configured the start makes one up and writes it to this file. getline drops
  // the line end, so the 20 counts the password alone.
  std::ifstream in(password_file());
  std::string password;
  std::getline(in, password);
  EXPECT_EQ(password.size(), 20u);
  struct stat info {};
  ASSERT_EQ(::stat(password_file().c_str(), &info), 0);
  // st_mode also carries the file type; the mask leaves the permission bits, which must let only
  // the owner read and write.
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  // Hashing the password read from the file must give the stored value, which proves that the file
  // holds the one that was really set.
  EXPECT_EQ(db->fetchall("SELECT user_name, password, is_superuser, disabled, ask_password FROM users"),
            (std::vector<DbRow>{{std::string("admin"), hash_password_ipc(password), std::int64_t{1}, std::int64_t{0},
                                 std::int64_t{1}}}));
  EXPECT_TRUE(log.contains(spdlog::level::warn,
                           "The initial administrator password was written to " + password_file().string()));
  // The log may name the file but not show its contents, at whatever level the line was written.
  for (const auto& line : log.lines()) EXPECT_EQ(line.text.find(password), std::string::npos) << line.text;
  for (const char* table : {"superuser", "admin_commands", "permissions", "devices"})
    EXPECT_EQ(db->fetchone(std::string("SELECT COUNT(*) FROM ") + table), (DbRow{std::int64_t{0}})) << table;
}

TEST_F(SchemaTest, ConfiguredAdministratorPasswordWritesNoFile) {
  // Must be set before open_db, which reads it while creating the administrator.
  setenv("KESTRIN_ADMIN_PASSWORD", "correct horse", 1);
  db = open_db(path);
  EXPECT_EQ(db->fetchone("SELECT password FROM users WHERE user_name = ?", {std::string("admin")}),
            (DbRow{hash_password_ipc("correct horse")}));
  EXPECT_FALSE(std::filesystem::exists(password_file()));
}

TEST_F(SchemaTest, AnInterruptedFirstStartIsRedoneWhole) {
  // What a crash during the creation leaves: the database under construction, its log, and no database.
  const std::filesystem::path building = path.string() + ".creating";
  // The temporary streams close at the end of their statements, so both leftovers are on the disk
  // before open_db runs. Neither is valid SQLite content, so a start that carried on from them
  // could not succeed.
  std::ofstream(building) << "half a database";
  std::ofstream(building.string() + "-wal") << "half a log";
  db = open_db(path);
  EXPECT_EQ(db->fetchone("SELECT COUNT(*) FROM users WHERE user_name = 'admin'"), (DbRow{std::int64_t{1}}));
  for (const char* suffix : {"", "-wal", "-shm"})
    EXPECT_FALSE(std::filesystem::exists(building.string() + suffix)) << suffix;
}

TEST_F(SchemaTest, ExistingFileIsOpenedAsItIs) {
  // SQLite takes a file of zero length as an empty database. Since the file exists, this is not a
  // first start: nothing is logged as missing and no table is created.
  std::ofstream(path).close();
  LogCapture log;
  db = open_db(path);
  EXPECT_FALSE(log.contains(spdlog::level::err, "Database does not exist!"));
  EXPECT_TRUE(db->fetchall("SELECT name FROM sqlite_master").empty());
}

// A database made before holidays existed gets their table at its next start; dates older than a year go at
// every start.
TEST_F(SchemaTest, AnEarlierDatabaseGetsTheHolidaysTableAtItsNextStart) {
  db = open_db(path);
  db->execute("DROP TABLE holidays");
  // The new connection is opened before the assignment releases the old one, so for a moment both
  // are on the file.
  db = open_db(path);
  const std::string today = local_datetime_text().substr(0, 10);
  // The insert also shows that the table is back. The old date goes in after the second start, so
  // it takes a third one to remove it.
  db->execute("INSERT INTO holidays (date) VALUES ('2000-01-01'), (?)", {today});
  db = open_db(path);
  EXPECT_EQ(db->fetchall("SELECT date FROM holidays"), (std::vector<DbRow>{{today}}));
}

// A database made before the marks of read user lists gets their table at its next start; the devices it holds
// count as read (the service has been keeping their lists), so they keep their slots and their pending changes.
TEST_F(SchemaTest, AnEarlierDatabaseGetsTheListMarksAndItsDevicesCountAsRead) {
  db = open_db(path);
  db->execute("DROP TABLE device_user_lists");
  const std::string imei = "350000000000001";
  // The device and its user must be stored before the next open_db, as it is the start that finds
  // no marks table which marks the devices present as read.
  db->execute("INSERT INTO devices (IMEI, name) VALUES (?, 'gate')", {imei});
  testing::store_user(*db, imei, testing::test_user(1, "0501111111", Actions::ADD, Status::NEW));
  db = open_db(path);
  EXPECT_EQ(columns("device_user_lists"),
            (std::vector<DbRow>{column("imei", "TEXT", 0), column("read_at", "TEXT", 0)}));
  EXPECT_TRUE(users::list_read(*db, imei));
  // Slot 1 is held by the stored user, so the lowest free one is 2.
  EXPECT_EQ(lowest_free_slot(*db, imei), 2);
  EXPECT_EQ(db->fetchone("SELECT action, status FROM device_users WHERE imei = ?", {imei}),
            (DbRow{std::int64_t{1}, std::int64_t{1}}))
      << "its pending change is kept";
}

TEST_F(SchemaTest, TablesHaveTheirColumnsInOrder) {
  db = open_db(path);
  // The types and defaults are compared as declared. A default of 0.00 is a number there, although
  // the column is TEXT.
  EXPECT_EQ(columns("devices"),
            (std::vector<DbRow>{column("row_id", "INTEGER", 0), column("IMEI", "TEXT", 1), column("name", "TEXT", 0, "''"),
                                column("connection", "INTEGER", 1, "0"), column("balance", "TEXT", 1, "0.00"),
                                column("voltage", "TEXT", 1, "0.00"), column("update_time", "TEXT", 0, "NULL")}));
  EXPECT_EQ(columns("users"),
            (std::vector<DbRow>{column("row_id", "INTEGER", 0), column("user_name", "TEXT", 1),
                                column("password", "BLOB", 1), column("is_superuser", "INTEGER", 0, "0"),
                                column("disabled", "INTEGER", 0, "0"), column("ask_password", "INTEGER", 1, "1")}));
  // perm_name is declared without a type, which SQLite reports as an empty string.
  EXPECT_EQ(columns("permissions"), (std::vector<DbRow>{column("row_id", "INTEGER", 0), column("user_id", "INTEGER", 1),
                                                        column("perm_name", "", 1)}));
  EXPECT_EQ(db->fetchall("SELECT \"table\", \"from\", \"to\" FROM pragma_foreign_key_list('admin_commands')"),
            (std::vector<DbRow>{{std::string("devices"), std::string("device_row_id"), std::string("row_id")}}));
}

TEST_F(SchemaTest, NewDeviceRowTakesTheDeclaredDefaults) {
  db = open_db(path);
  db->execute("INSERT INTO devices (IMEI, name) VALUES (?, ?)", {std::string("350000000000001"), std::string("gate")});
  // The numeric default 0.00 is turned into text when it is stored in a TEXT column, so it reads
  // "0.0" and not "0.00".
  EXPECT_EQ(db->fetchone("SELECT * FROM devices"),
            (DbRow{std::int64_t{1}, std::string("350000000000001"), std::string("gate"), std::int64_t{0},
                   std::string("0.0"), std::string("0.0"), std::monostate{}}));
}

// The users of every device in one table: the IMEI, then the columns of the per-device table of the earlier
// layout with the same declarations, defaults and order.
TEST_F(SchemaTest, DeviceUsersTableAndIndexes) {
  db = open_db(path);
  const std::string imei = "350000000000001";
  // The earlier per-device table is created next to the new one, so that SQLite itself describes
  // both and the expected columns need not be written out here.
  for (const auto& sql : testing::old_users_table_sql(imei)) db->execute(sql);
  std::vector<DbRow> expected = columns("users_" + imei);
  expected.insert(expected.begin(), column("imei", "TEXT", 1));
  EXPECT_EQ(columns("device_users"), expected);
  EXPECT_EQ(db->fetchall("SELECT name FROM sqlite_master WHERE type = 'index' AND tbl_name = 'device_users' "
                         "ORDER BY name"),
            (std::vector<DbRow>{{std::string("device_users_action")},
                                {std::string("device_users_phone")},
                                {std::string("device_users_status")},
                                {std::string("device_users_type")},
                                {std::string("sqlite_autoindex_device_users_1")}}));
  // SQLite made this index for the table's uniqueness constraint. It covers the pair, so a user_id
  // is unique within one device only.
  EXPECT_EQ(db->fetchall("SELECT name FROM pragma_index_info('sqlite_autoindex_device_users_1') ORDER BY seqno"),
            (std::vector<DbRow>{{std::string("imei")}, {std::string("user_id")}}));
  db->execute("INSERT INTO device_users (imei, user_id, phone) VALUES (?, ?, ?)",
              {imei, std::int64_t{5}, std::string("0501234567")});
  // The second column was not given and still gets 1. The unset texts are empty strings, not NULL.
  EXPECT_EQ(db->fetchone("SELECT * FROM device_users"),
            (DbRow{imei, std::int64_t{1}, std::int64_t{5}, std::string("0501234567"), std::int64_t{0},
                   std::int64_t{0}, std::int64_t{0}, std::int64_t{0}, std::string(), std::string(), std::string(),
                   std::string(), std::string(), std::string(), std::int64_t{0}, std::int64_t{0}}));
  // Same device and same user_id 5 collide, even with another phone.
  EXPECT_THROW(db->execute("INSERT INTO device_users (imei, user_id, phone) VALUES (?, 5, '0')", {imei}),
               DatabaseError);
  // The same user_id on another device is accepted; an exception here would fail the test.
  db->execute("INSERT INTO device_users (imei, user_id, phone) VALUES ('350000000000002', 5, '0')");
}

}  // namespace
}  // namespace kestrin
