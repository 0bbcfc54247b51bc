// The migration of a database with one users table per device into the one users table, on real SQLite files.
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <iterator>
#include <map>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "common/Locations.hpp"
#include "server/admin/AdminRequests.hpp"
#include "server/admin/ChangeJournal.hpp"
#include "server/admin/HandlerSupport.hpp"
#include "server/db/SQLiteConn.hpp"
#include "server/db/Schema.hpp"
#include "server/users/UsersMigration.hpp"
#include "support/LogCapture.hpp"
#include "support/StoredUsers.hpp"
#include "support/TestUsers.hpp"

namespace kestrin::testing {
namespace {

// Builds a database in the old layout, lets open_db or migrate_users_tables convert it, and
// compares what is there afterwards with a snapshot. The snapshot has to be taken before the
// conversion, because the old tables are gone from the main file once it is done. The fixture
// gives each test its own path, and the tests cover the moved rows, the kept copy, the admin
// answers, commits still in the write-ahead log, and a database with nothing to move.
const std::vector<std::string> kImeis{"350000000000003", "350000000000001", "350000000000002"};

// A user in every action and status, in slots out of order, with the fields the device does not hold set.
std::vector<UserRecord> users_in_every_state() {
  // Five actions times three statuses give 15 users. Slots fall by 37 from 900 to 382, so
  // insertion order and slot order disagree and a migration that sorted by slot would show.
  std::vector<UserRecord> users;
  std::int64_t slot = 900;
  for (const Actions action : {Actions::OK, Actions::ADD, Actions::UPDATE, Actions::DELETE, Actions::WAIT}) {
    for (const Status status : {Status::DONE, Status::NEW, Status::SENT}) {
      UserRecord u = test_user(slot, "05" + std::to_string(10000000 + slot), action, status);
      u.user_type = static_cast<std::int64_t>(action == Actions::WAIT ? UserTypes::TEMPORARY : UserTypes::NORMAL);
      u.note_1 = "кв. " + std::to_string(slot);
      // Only the WAIT users carry a start of temporary access; for the others the column is empty
      // text.
      u.temp_access_from = action == Actions::WAIT ? "2030-01-01 10:00" : "";
      users.push_back(u);
      slot -= 37;
    }
  }
  return users;
}

// The path is shared by the test and its helpers; no connection is kept here, so each test decides
// when the file is open.
class UsersMigration : public ::testing::Test {
 protected:
  void SetUp() override {
    static std::atomic<int> counter{0};
    // The process id separates test programs running at once, the counter separates tests within
    // one process.
    path = locations().PROGRAM_DATA_DIR /
           ("migration-" + std::to_string(::getpid()) + "-" + std::to_string(counter++) + ".sqlite");
  }
  void TearDown() override {
    // Covers SQLite's side files and the two files a migration makes; removing one that does not
    // exist is not an error.
    for (const char* suffix : {"", "-wal", "-shm", ".before-migration", ".migrating"})
      std::filesystem::remove(path.string() + suffix);
  }

  // Each device's users as its old table held them, by row_id.
  std::map<std::string, std::vector<DbRow>> old_rows() {
    // The connection is local, so it is closed again before the caller starts the migration.
    SQLiteConnClass db(path);
    std::map<std::string, std::vector<DbRow>> rows;
    for (const auto& imei : kImeis) rows[imei] = db.fetchall("SELECT * FROM users_" + imei + " ORDER BY row_id");
    return rows;
  }

  static std::string bytes_of(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  std::filesystem::path path;
};

// Rows without their row_id, which now counts across the fleet.
std::vector<DbRow> without_row_id(std::vector<DbRow> rows) {
  // SELECT * puts row_id first. The rows come in by value, so the caller's snapshot keeps its
  // row_ids for the later comparison with the kept file.
  for (auto& row : rows) row.erase(row.begin());
  return rows;
}

TEST_F(UsersMigration, EveryUserOfEveryDeviceMovesInOrderAndTheOldFileIsKept) {
  make_old_layout(path, kImeis, users_in_every_state());
  {
    SQLiteConnClass db(path);
    db.execute("DELETE FROM users_350000000000001 WHERE user_id = 900");  // a gap in row_id
    // Shares the users_ prefix but has no IMEI after it, so the migration must not take it for a
    // device's table.
    db.execute("CREATE TABLE users_backup (row_id INTEGER PRIMARY KEY)");
  }
  const auto before = old_rows();
  const LogCapture log;
  const auto db = open_db(path);

  std::int64_t last_row_id = 0;
  for (const auto& imei : kImeis) {
    const auto rows = db->fetchall("SELECT * FROM " + users_of(imei) + " ORDER BY row_id");
    EXPECT_EQ(without_row_id(rows), without_row_id(before.at(imei))) << imei;
    ASSERT_FALSE(rows.empty());
    // kImeis is not in ascending order, so moving devices sorted by IMEI would fail here.
    EXPECT_GT(as_int(rows.front()[0]), last_row_id) << "devices move in the order they were registered";
    last_row_id = as_int(rows.back()[0]);
  }
  // Three devices with 15 users each make 45, less the one deleted above.
  EXPECT_EQ(as_int(db->fetchone("SELECT count(*) FROM device_users")->front()), 44);
  // Looks for leftover tables and indexes alike; users_backup does not match, as 35 must follow
  // the prefix.
  EXPECT_FALSE(db->fetchone("SELECT 1 FROM sqlite_master WHERE name GLOB 'users_35*' OR name GLOB '*_index_35*'"));
  EXPECT_TRUE(db->fetchone("SELECT 1 FROM sqlite_master WHERE name = 'users_backup'")) << "left as it is";
  EXPECT_TRUE(log.contains(spdlog::level::warn,
                           "Table users_backup is not a device's users table (no IMEI in its name); left as it is"));
  EXPECT_TRUE(log.contains(spdlog::level::info, "Users of 3 devices moved into one table: 44 users; the earlier "
                                                "database is kept as " + path.string() + ".before-migration"));

  // The kept copy is compared with row_id included, so the gap must still be there.
  SQLiteConnClass kept(path.string() + ".before-migration");
  for (const auto& imei : kImeis)
    EXPECT_EQ(kept.fetchall("SELECT * FROM users_" + imei + " ORDER BY row_id"), before.at(imei)) << imei;
  EXPECT_FALSE(std::filesystem::exists(path.string() + ".migrating"));
}

// What the admin channel answers for a device, but for the row_id, is the same before and after.
TEST_F(UsersMigration, TheChannelAnswersTheSameUsers) {
  make_old_layout(path, kImeis, users_in_every_state());
  const auto before = old_rows();
  const auto db = open_db(path);
  ServiceState state;
  for (const auto& imei : kImeis) {
    const nlohmann::json answer =
        handler({{"path", "devices/" + imei}}, *db, {"admin", admin::Role::administrator}, state).at("users_" + imei);
    nlohmann::json expected = nlohmann::json::array();
    // The old rows pass through the same row_to_json conversion, so both sides are compared as
    // JSON values.
    for (const auto& row : before.at(imei)) expected.push_back(admin::row_to_json(row));
    ASSERT_EQ(answer.size(), expected.size());
    for (std::size_t i = 0; i < answer.size(); ++i) {
      EXPECT_EQ(answer[i].size(), 15u);
      // Starts at 1 because column 0 is row_id, which the move renumbers.
      for (std::size_t column = 1; column < 15; ++column) EXPECT_EQ(answer[i][column], expected[i][column]) << imei;
    }
  }
}

// Commits a crash left in the write-ahead log of the old file are part of what moves.
TEST_F(UsersMigration, CommitsStillInTheWriteAheadLogMove) {
  const std::filesystem::path written = path.string() + ".written";
  make_old_layout(written, kImeis, {});
  {
    SQLiteConnClass writer(written);
    // Turns off automatic checkpoints, so the insert below stays in the -wal file and is not
    // written into the main one.
    writer.fetchall("PRAGMA wal_autocheckpoint = 0");
    writer.execute("INSERT INTO users_350000000000002 (user_id, phone) VALUES (7, '0507777777')");
    // The files as a crash would leave them, the commit only in the write-ahead log.
    std::filesystem::copy_file(written, path);
    // Copied while the writer is still open: closing the last connection would checkpoint the log
    // and delete it.
    std::filesystem::copy_file(written.string() + "-wal", path.string() + "-wal");
  }
  for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(written.string() + suffix);
  // Without a filled log the test would pass without proving anything about it.
  ASSERT_GT(std::filesystem::file_size(path.string() + "-wal"), 0u);
  users::migrate_users_tables(path);
  SQLiteConnClass db(path);
  EXPECT_EQ(db.fetchall("SELECT user_id, phone FROM " + users_of("350000000000002")),
            (std::vector<DbRow>{{std::int64_t{7}, std::string("0507777777")}}));
}

TEST_F(UsersMigration, AMigratedDatabaseIsLeftUntouched) {
  // A registered device is present but has no old table. The handle lives only for this statement,
  // so it is gone before the bytes are read.
  open_db(path)->execute("INSERT INTO devices (IMEI) VALUES ('350000000000001')");
  const std::string bytes = bytes_of(path);
  const LogCapture log;
  users::migrate_users_tables(path);
  // Comparing bytes is stricter than comparing rows: even a rewrite with equal content would show.
  EXPECT_EQ(bytes_of(path), bytes);
  EXPECT_FALSE(std::filesystem::exists(path.string() + ".before-migration"));
  EXPECT_EQ(log.count(spdlog::level::info), 0u);
}

}  // namespace
}  // namespace kestrin::testing
