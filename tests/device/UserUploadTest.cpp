// User list upload (mode 04) and its reconciliation at the next LifePulse; single user records (mode 03).
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "DeviceFixture.hpp"
#include "support/LocalTime.hpp"
#include "support/LogCapture.hpp"
#include "support/TestUsers.hpp"
#include "common/Common.hpp"
#include "server/device/EventLogTail.hpp"
#include "server/device/UserUpload.hpp"

namespace kestrin::testing {
namespace {

// Replies are compared whole: a lone 0x00 accepts the frame, while 0x10 is followed by the reason.
const Bytes kOk{0x00};
// Besides a wrong length, mode 04 gives this reply when the upload exceeds the cap or its file
// cannot be written.
const Bytes kLengthError{0x10, 0x02};
const Bytes kValueError{0x10, 0x03};

// The 20-character user text of the device link.
std::string record(std::int64_t id, const std::string& phone, std::int64_t daily, std::int64_t left, int whitelist) {
  // The widths 3, 10, 3, 3 and 1 add up to 20, so record(2, "0501111111", 3, 2, 1) gives
  // "00205011111110030021". Padding sets a minimum width and does not cut: a value above 999 or a
  // phone of another length changes the size of the frame.
  return fmt::format("{:03d}{}{:03d}{:03d}{}", id, phone, daily, left, whitelist);
}

UserRecord stored(std::int64_t id, Actions action = Actions::OK, Status status = Status::DONE) {
  // The phone is derived from the id, 0502000001 for user 1, and differs from the phones the tests
  // upload. A row that was kept can therefore be told from one that was replaced.
  return test_user(id, fmt::format("{:010d}", 502000000 + id), action, status, 9, 0);
}

// The row an upload or a single record stores for a user the table did not hold.
UserRecord uploaded(std::int64_t id, const std::string& phone, std::int64_t daily, std::int64_t left,
                    std::int64_t whitelist, std::string note_1 = "") {
  // Fields not assigned below keep the defaults of UserRecord, so a comparison with this row also
  // checks that the upload set nothing else, such as a user type or an access time.
  UserRecord u;
  u.user_id = id;
  u.phone = phone;
  u.daily_attempts = daily;
  u.left_attempts = left;
  u.whitelist = whitelist;
  u.note_1 = std::move(note_1);
  return u;
}

// Rows without their row_id, which the comparison leaves aside.
std::vector<UserRecord> without_row_ids(std::vector<UserRecord> rows) {
  for (auto& row : rows) row.row_id = 0;
  return rows;
}

// The tests compare this notice in full; it is expected when a reconciliation completes a
// DatabaseSync, and its absence is checked in the other cases.
const DeviceMessage kSynchronised{"info_msg", std::string("Користувачів пристрою ") + "350000000000001" +
                                                  " синхронізовано"};

// Adds to the device fixture the two kinds of file an upload goes through: the sync file that
// collects records frame by frame, and the twenty-digit file that the reconciliation works from.
// Tests look at both to see whether an upload is pending, finished or failed.
class UserUploadTest : public DeviceFixture {
 protected:
  std::filesystem::path sync_path() const { return locations().PROGRAM_DATA_DIR / "~sync_350000000000001.txt"; }

  // Reconciliation files left in the data folder: twenty digits and ".txt".
  std::vector<std::filesystem::path> reconciliation_files() const {
    // regex_match needs the whole name to fit, so the "~sync_" file, which also ends in digits and
    // ".txt", is not counted here.
    static const std::regex name("[0-9]{20}\\.txt");
    std::vector<std::filesystem::path> found;
    for (const auto& entry : std::filesystem::directory_iterator(locations().PROGRAM_DATA_DIR))
      if (std::regex_match(entry.path().filename().string(), name)) found.push_back(entry.path());
    return found;
  }

  // Uploads users first..last (phone = the id), twelve records to a frame, each frame answered 0x00.
  void upload_users(std::int64_t first, std::size_t count) {
    std::string frame;
    for (std::int64_t id = first; id < first + static_cast<std::int64_t>(count); ++id) {
      frame += record(id, fmt::format("{:010d}", id), 1, 1, 1);
      // A frame is sent when it reaches 240 characters or when the last user has been added. For
      // 999 users that makes 83 full frames and a final one of 3 records, which would stay unsent
      // without the second condition.
      if (frame.size() == 12 * 20 || id + 1 == first + static_cast<std::int64_t>(count)) {
        // A failed ASSERT leaves this helper but not the test that called it, so the caller's
        // later checks still run.
        ASSERT_EQ(process(0x04, frame), kOk);
        frame.clear();
      }
    }
  }

  void write_event_log(const std::vector<csv::Row>& rows) {
    // Opening without append replaces the log, so a second call in the same test starts from an
    // empty file. Binary mode keeps the line ends exactly as format_row produced them.
    std::ofstream out(event_log_path(kImei), std::ios::binary);
    for (const auto& row : rows) out << csv::format_row(row);
  }

  void TearDown() override {
    // remove_all copes with whatever a test put at this path: a file, a folder or a symbolic link,
    // of which it removes the link and not the target.
    std::filesystem::remove_all(sync_path());
    for (const auto& file : reconciliation_files()) std::filesystem::remove(file);
    DeviceFixture::TearDown();
  }
};

TEST_F(UserUploadTest, TwoFramesReconciledWhileDatabaseSyncIsInFlight) {
  // Sets up three kinds of row: users 1 and 9 are missing from the upload and must go, while user
  // 2 is in it and must be merged with the values the device does not know.
  add_user(stored(1, Actions::ADD, Status::NEW));  // added in the console, not on the device: removed
  UserRecord commercial = stored(2, Actions::UPDATE, Status::NEW);
  commercial.user_type = static_cast<std::int64_t>(UserTypes::COMMERCIAL);
  commercial.note_1 = "gate A";
  commercial.note_2 = "night shift";
  commercial.working_days = "1;2";
  commercial.working_hours = "09:00;18:00";
  add_user(commercial);
  add_user(stored(9));
  // Command 04 in flight is what makes the reconciliation send its notice and clear the command.
  device->message = Command{"04", "", 3};
  now = local_time(2024, 1, 1, 12, 0, 0);  // Monday noon: the commercial user is on duty, no schedule flip

  // Mode 04 accepts several records in one frame, here 60 characters. The last one has whitelist
  // 7, which is expected in the table as 1, and a phone with hex letters, which is kept as sent.
  EXPECT_EQ(process(0x04, record(2, "0501111111", 3, 2, 1) + record(3, "0502222222", 4, 4, 0) +
                              record(4, "abcdef1234", 1, 0, 7)),
            kOk);
  EXPECT_EQ(device->db_sync_path, sync_path());
  EXPECT_EQ(process(0x04, record(5, "0505555555", 5, 5, 1) + record(6, "0506666666", 6, 6, 1)), kOk);
  // The frames so far have just been collected; the table is reconciled and the notice sent at the
  // LifePulse below.
  EXPECT_TRUE(gui_messages().empty());

  EXPECT_EQ(process(0x00, kVoltage), kOk);
  // For a user already in the table the device decides the phone, both attempt counts and the
  // whitelist. The user type, notes and working times survive, as the twenty characters of a
  // record have no room for them. Action and status drop to 0, which also cancels the pending
  // console update.
  UserRecord device_values = commercial;
  device_values.row_id = 0;
  device_values.phone = "0501111111";
  device_values.daily_attempts = 3;
  device_values.left_attempts = 2;
  device_values.whitelist = 1;
  device_values.action = 0;
  device_values.status = 0;
  EXPECT_EQ(without_row_ids(users()),
            (std::vector<UserRecord>{device_values, uploaded(3, "0502222222", 4, 4, 0),
                                     uploaded(4, "abcdef1234", 1, 0, 1), uploaded(5, "0505555555", 5, 5, 1),
                                     uploaded(6, "0506666666", 6, 6, 1)}));
  EXPECT_EQ(gui_messages(), std::vector<DeviceMessage>{kSynchronised});
  EXPECT_FALSE(device->message.has_value());
  // A finished reconciliation leaves no trace: the path is cleared and both files are gone, so the
  // next LifePulse has nothing to reconcile.
  EXPECT_TRUE(device->db_sync_path.empty());
  EXPECT_FALSE(std::filesystem::exists(sync_path()));
  EXPECT_TRUE(reconciliation_files().empty());
}

TEST_F(UserUploadTest, OneRecordDeletesTheRestAndNoMessageWithoutDatabaseSync) {
  for (std::int64_t id = 1; id <= 5; ++id) add_user(stored(id));
  // The device uploads while a different command is in flight. The list still replaces the table,
  // but the command must stay in place, since the upload is not its answer.
  device->message = Command{"09", "", 3};
  EXPECT_EQ(process(0x04, record(3, "0503333333", 2, 1, 1)), kOk);
  process(0x00, kVoltage);
  EXPECT_EQ(without_row_ids(users()), std::vector<UserRecord>{uploaded(3, "0503333333", 2, 1, 1)});
  // Other notices may be present, so the loop rules out just the synchronisation one.
  for (const auto& message : gui_messages()) EXPECT_NE(message, kSynchronised);
  ASSERT_TRUE(device->message.has_value());
  EXPECT_EQ(device->message->command, "09");
  EXPECT_TRUE(device->db_sync_path.empty());
}

TEST_F(UserUploadTest, RepeatedUserTakesItsLastRecord) {
  EXPECT_EQ(process(0x04, record(7, "0501111111", 1, 1, 1) + record(8, "0508888888", 1, 1, 1)), kOk);
  EXPECT_EQ(process(0x04, record(7, "0507777777", 2, 2, 0)), kOk);
  // Calling the reconciliation directly leaves out the other work of a LifePulse. User 7 came in
  // two frames, and the later record wins without producing a second row.
  reconcile_upload(*device);
  EXPECT_EQ(without_row_ids(users()),
            (std::vector<UserRecord>{uploaded(7, "0507777777", 2, 2, 0), uploaded(8, "0508888888", 1, 1, 1)}));
}

// Every user id a device can hold, with table rows outside that range: all ids go in one parameter.
TEST_F(UserUploadTest, AFullUserListReplacesTheTable) {
  add_user(stored(1000));
  add_user(stored(1001));
  // Ids 1 to 999 fill the list to its limit. Rows 1000 and 1001 cannot appear in it because a
  // record's index has three digits, yet they must be deleted like other users left out.
  upload_users(1, kMaxDeviceUsers);
  reconcile_upload(*device);
  const auto rows = users();
  ASSERT_EQ(rows.size(), kMaxDeviceUsers);
  // Relies on the rows coming back in id order: index 0 holds user 1 with phone 0000000001.
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i].user_id, static_cast<std::int64_t>(i + 1));
    EXPECT_EQ(rows[i].phone, fmt::format("{:010d}", i + 1));
  }
}

// A user list holds at most 999 records. An upload beyond that is refused and discarded whole (a part of it
// would delete the users it leaves out), and its later frames are refused until the next LifePulse ends it.
TEST_F(UserUploadTest, UploadBeyondAUserListIsRefusedAndDiscarded) {
  for (std::int64_t id = 1; id <= 3; ++id) add_user(stored(id));
  device->message = Command{"04", "", 3};
  // Brings the upload to exactly 999 records, which is still accepted.
  upload_users(1, kMaxDeviceUsers);
  LogCapture capture;
  // User 1 is already in the upload, so the list would still name 999 different users. The frame
  // is refused all the same, because the cap counts records and this is number 1000.
  EXPECT_EQ(process(0x04, record(1, "0501111111", 1, 1, 1)), kLengthError);
  EXPECT_TRUE(capture.contains(spdlog::level::warn, std::string(kImei) + " | User list upload of more than 999" +
                                                        " records refused and discarded"));
  EXPECT_FALSE(std::filesystem::exists(sync_path()));
  // The refusal has to outlast the discarded file. If this frame were accepted, it would start a
  // list of one user, and the LifePulse would delete the others.
  EXPECT_EQ(process(0x04, record(2, "0502222222", 1, 1, 1)), kLengthError);
  EXPECT_FALSE(std::filesystem::exists(sync_path()));
  // The warning is logged when the upload is discarded and is not repeated for the frames refused
  // after it.
  EXPECT_EQ(capture.count(spdlog::level::warn), 1u);

  // With the upload discarded, the LifePulse must leave the table alone and must not report a
  // synchronisation, even though command 04 is in flight. It also lifts the refusal.
  process(0x00, kVoltage);
  EXPECT_EQ(without_row_ids(users()), (std::vector<UserRecord>{stored(1), stored(2), stored(3)}));
  for (const auto& message : gui_messages()) EXPECT_NE(message, kSynchronised);
  EXPECT_TRUE(reconciliation_files().empty());

  // The next upload is taken afresh.
  EXPECT_EQ(process(0x04, record(4, "0504444444", 1, 1, 1)), kOk);
  reconcile_upload(*device);
  EXPECT_EQ(without_row_ids(users()), std::vector<UserRecord>{uploaded(4, "0504444444", 1, 1, 1)});
}

// An upload file left by an earlier connection counts: its records and the new ones make one upload.
TEST_F(UserUploadTest, LeftoverUploadCountsTowardsTheCap) {
  // Writes 999 records straight to the file, so the device object has seen no frame of this
  // upload. The refusal shows that the count comes from the file and not just from frames handled
  // on this connection.
  for (std::int64_t id = 1; id <= static_cast<std::int64_t>(kMaxDeviceUsers); ++id)
    db_sync_write_to_file(User::from_str(record(id, "0501111111", 1, 1, 1)), sync_path());
  EXPECT_EQ(process(0x04, record(5, "0505555555", 1, 1, 1)), kLengthError);
  EXPECT_FALSE(std::filesystem::exists(sync_path()));
}

TEST_F(UserUploadTest, WrongLengthSetsThePathButStoresNothing) {
  add_user(stored(1));
  // Thirty characters are one record and a half; a frame must be a multiple of 20.
  const std::string message(30, '1');
  LogCapture capture;
  EXPECT_EQ(process(0x04, message), kLengthError);
  EXPECT_TRUE(capture.contains(spdlog::level::err, std::string(kImei) + " | Message length error: " + message));
  // The path is set before the length is checked, so a set path does not prove that an upload file
  // exists.
  EXPECT_EQ(device->db_sync_path, sync_path());
  EXPECT_FALSE(std::filesystem::exists(sync_path()));

  // A path without a file is not taken for an empty list: user 1 stays, and so does the path.
  process(0x00, kVoltage);
  EXPECT_EQ(without_row_ids(users()), std::vector<UserRecord>{stored(1)});
  EXPECT_EQ(device->db_sync_path, sync_path());
}

TEST_F(UserUploadTest, BadRecordRefusesTheWholeFrame) {
  // The index reads "0a5". Hex letters are accepted in a phone, but the index has to be decimal.
  const std::string bad = "0a50501234567003002" "1";
  LogCapture capture;
  // The first record is valid and the other two are not. The error names the first bad one, and
  // the valid record is not stored either, since a partial list would delete the users it lacks.
  EXPECT_EQ(process(0x04, record(1, "0501234567", 1, 1, 1) + bad + "00a0501234567003002" "1"), kValueError);
  EXPECT_TRUE(capture.contains(spdlog::level::err, std::string(kImei) + " | ValueError: The user string '" + bad +
                                                       "' contain unacceptable values"));
  EXPECT_EQ(capture.count(spdlog::level::err), 2u);  // the error line and the common reply's code
  EXPECT_FALSE(std::filesystem::exists(sync_path()));
}

// A device that holds no users answers DatabaseSync with an upload of no records: the table must be emptied
// and the command completed, or that device could never answer DatabaseSync.
TEST_F(UserUploadTest, EmptyUploadEmptiesTheTableAndCompletesDatabaseSync) {
  for (std::int64_t id = 1; id <= 3; ++id) add_user(stored(id));
  device->message = Command{"04", "", 3};
  EXPECT_EQ(process(0x04, ""), kOk);
  // The empty file is the marker that separates "the device holds no users" from "nothing was
  // uploaded"; without it the LifePulse would leave the table as it is.
  ASSERT_TRUE(std::filesystem::is_regular_file(sync_path()));
  EXPECT_EQ(std::filesystem::file_size(sync_path()), 0u);

  EXPECT_EQ(process(0x00, kVoltage), kOk);
  EXPECT_TRUE(users().empty());
  EXPECT_EQ(gui_messages(), std::vector<DeviceMessage>{kSynchronised});
  EXPECT_FALSE(device->message.has_value());
  EXPECT_FALSE(std::filesystem::exists(sync_path()));
  EXPECT_TRUE(reconciliation_files().empty());
}

// Outside DatabaseSync an empty upload frame stores nothing: it must not wipe the users at the next LifePulse.
TEST_F(UserUploadTest, EmptyUploadStoresNothingUnlessDatabaseSyncIsInFlight) {
  // Covers both ways of being outside DatabaseSync: no command at all, and a different command in
  // flight.
  for (const std::optional<Command>& in_flight : {std::optional<Command>(), std::optional(Command{"09", "", 3})}) {
    SCOPED_TRACE(in_flight ? in_flight->command : "no command");
    // The previous round leaves its three users behind, so the table is emptied before they are
    // added again.
    users::delete_all(*db, kImei);
    for (std::int64_t id = 1; id <= 3; ++id) add_user(stored(id));
    device->message = in_flight;
    EXPECT_EQ(process(0x04, ""), kOk);
    EXPECT_FALSE(std::filesystem::exists(sync_path()));

    process(0x00, kVoltage);
    EXPECT_EQ(without_row_ids(users()), (std::vector<UserRecord>{stored(1), stored(2), stored(3)}));
    for (const auto& message : gui_messages()) EXPECT_NE(message, kSynchronised);
  }
}

// A list with a record missing would delete that user at the reconciliation, so an upload that cannot be stored
// whole is refused and nothing of it is applied.
TEST_F(UserUploadTest, AnUploadThatCannotBeWrittenIsRefusedWhole) {
  struct Case {
    const char* name;
    // Prepares the sync path so that storing the upload fails; "failure" is the start of the
    // critical log line expected for it.
    std::function<void(const std::filesystem::path&)> spoil;
    const char* failure;
  };
  // The two cases fail at different steps. A folder cannot be opened as a file, while /dev/full on
  // Linux opens normally and then fails on writing as a full disk would, so write errors have to
  // be checked as well.
  const Case cases[] = {
      {"a folder in its place", [](const auto& file) { std::filesystem::create_directory(file); }, "Cannot open "},
      {"a full disk", [](const auto& file) { std::filesystem::create_symlink("/dev/full", file); }, "Cannot write "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    users::delete_all(*db, kImei);
    add_user(stored(1));
    c.spoil(sync_path());
    LogCapture capture;
    EXPECT_EQ(process(0x04, record(2, "0502222222", 1, 1, 1) + record(3, "0503333333", 1, 1, 1)), kLengthError);
    const auto lines = capture.lines();
    ASSERT_EQ(capture.count(spdlog::level::critical), 1u);
    // The text after the prefix varies, so the critical line is searched for with rfind at
    // position 0, which tests how it begins.
    for (const auto& line : lines) {
      if (line.level != spdlog::level::critical) continue;
      EXPECT_EQ(line.text.rfind(std::string(kImei) + " | " + c.failure, 0), 0u) << line.text;
    }
    EXPECT_TRUE(capture.contains(spdlog::level::warn, std::string(kImei) + " | User list upload refused and " +
                                                          "discarded: the upload file cannot be written"));
    EXPECT_EQ(process(0x04, record(4, "0504444444", 1, 1, 1)), kLengthError) << "refused until the next LifePulse";

    // The LifePulse ends the refusal without touching the table, so user 1 keeps the stored
    // values.
    process(0x00, kVoltage);
    EXPECT_EQ(without_row_ids(users()), std::vector<UserRecord>{stored(1)});
    // symlink_status examines the entry itself and does not follow a link, so a leftover link
    // would be noticed whatever it points to.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(sync_path())));
  }
}

TEST_F(UserUploadTest, FailedReconciliationKeepsItsFileAndTheNextUploadStartsAnew) {
  add_user(stored(1));
  device->db_sync_path = sync_path();
  // The temporary stream is closed at the end of this statement, so the line is on disk before the
  // reconciliation reads it.
  std::ofstream(sync_path()) << "not a record\n";
  EXPECT_ANY_THROW(reconcile_upload(*device));
  EXPECT_EQ(without_row_ids(users()), std::vector<UserRecord>{stored(1)});
  // The upload was moved to its twenty-digit name before it was read, and it stays there after the
  // failure. That frees the sync path while the data is kept.
  EXPECT_EQ(reconciliation_files().size(), 1u);
  EXPECT_EQ(device->db_sync_path, sync_path());
  EXPECT_FALSE(std::filesystem::exists(sync_path()));

  // If the bad line were still in the sync file, this upload would be appended to it and fail as
  // well. Here the new list stands alone and replaces user 1.
  EXPECT_EQ(process(0x04, record(4, "0504444444", 1, 1, 1)), kOk);
  reconcile_upload(*device);
  EXPECT_EQ(without_row_ids(users()), std::vector<UserRecord>{uploaded(4, "0504444444", 1, 1, 1)});
}

TEST_F(UserUploadTest, SingleRecordAddsAUser) {
  // A mode 03 record is applied at once, with no file and no LifePulse in between, and it affects
  // just the user it names.
  EXPECT_EQ(process(0x03, record(5, "0501234567", 3, 2, 1)), kOk);
  EXPECT_EQ(without_row_ids(users()), std::vector<UserRecord>{uploaded(5, "0501234567", 3, 2, 1)});
}

TEST_F(UserUploadTest, SingleRecordAfterAnRfidEnrolmentIsNotedRfid) {
  // The note depends on the last row of the event log: it must be the RFID enrolment, and here its
  // phone is the one in the record that follows.
  write_event_log({{"2024-01-01 10:00:00", "0501234567", "Доступ дозволено"},
                   {"2024-01-01 10:00:05", "00000a1b2c", "Додано нового користувача (RFID)"}});
  EXPECT_EQ(process(0x03, record(5, "00000a1b2c", 3, 3, 1)), kOk);
  EXPECT_EQ(without_row_ids(users()), std::vector<UserRecord>{uploaded(5, "00000a1b2c", 3, 3, 1, "RFID")});
}

TEST_F(UserUploadTest, SingleRecordIsNotRfidUnlessTheEnrolmentIsTheLastRow) {
  // The same enrolment row is present but a later entry follows it, so the record is no longer
  // linked to it and the note stays empty.
  write_event_log({{"2024-01-01 10:00:05", "00000a1b2c", "Додано нового користувача (RFID)"},
                   {"2024-01-01 10:00:09", "0501234567", "Доступ дозволено"}});
  EXPECT_EQ(process(0x03, record(5, "00000a1b2c", 3, 3, 1)), kOk);
  EXPECT_EQ(users().at(0).note_1, "");
}

TEST_F(UserUploadTest, SingleRecordTurnsACommercialUserNormal) {
  UserRecord commercial = stored(5, Actions::UPDATE, Status::NEW);
  commercial.user_type = static_cast<std::int64_t>(UserTypes::COMMERCIAL);
  commercial.note_1 = "gate A";
  commercial.note_2 = "night shift";
  commercial.temp_access_from = "2024-01-01 10:00";
  commercial.working_days = "1;2";
  commercial.working_hours = "09:00;18:00";
  add_user(commercial);
  EXPECT_EQ(process(0x03, record(5, "0509999999", 7, 6, 0)), kOk);

  // Unlike an upload, a single record resets the user type and clears both notes. The temporary
  // access time and the working days and hours remain in the row, although the user is now a
  // normal one.
  UserRecord expected = commercial;
  expected.row_id = 0;
  expected.phone = "0509999999";
  expected.daily_attempts = 7;
  expected.left_attempts = 6;
  expected.whitelist = 0;
  expected.user_type = 0;
  expected.note_1 = "";
  expected.note_2 = "";
  expected.action = 0;
  expected.status = 0;
  EXPECT_EQ(without_row_ids(users()), std::vector<UserRecord>{expected});
}

TEST_F(UserUploadTest, SingleRecordOfWrongLengthIsAValueError) {
  const std::string message = record(5, "0501234567", 3, 2, 1) + "00";
  LogCapture capture;
  // The record has 22 characters. Mode 03 logs the length error but answers with the value error,
  // whereas mode 04 answers a wrong length with the length error.
  EXPECT_EQ(process(0x03, message), kValueError);
  EXPECT_TRUE(capture.contains(spdlog::level::err, std::string(kImei) + " | Message length error: " + message));
  EXPECT_TRUE(capture.contains(spdlog::level::err, std::string(kImei) + " | ValueError: The user string '" +
                                                       message + "' contain unacceptable values"));
  EXPECT_TRUE(users().empty());
}

TEST_F(UserUploadTest, SingleBadRecordIsOnlyAValueError) {
  // The length is right at 20 characters, but the index "abc" is not decimal.
  const std::string message = "abc0501234567003002" "1";
  LogCapture capture;
  EXPECT_EQ(process(0x03, message), kValueError);
  EXPECT_TRUE(capture.contains(spdlog::level::err, std::string(kImei) + " | ValueError: The user string '" +
                                                       message + "' contain unacceptable values"));
  EXPECT_EQ(capture.count(spdlog::level::err), 2u);  // no length line: the value error and the reply's code
  EXPECT_TRUE(users().empty());
}

TEST_F(UserUploadTest, LastEventRowIsTheLastRowOfALongLog) {
  // A log that does not exist and a log without rows both give no row instead of an error.
  EXPECT_EQ(last_event_row(event_log_path(kImei)), std::nullopt);
  write_event_log({});
  EXPECT_EQ(last_event_row(event_log_path(kImei)), std::nullopt);

  std::vector<csv::Row> rows;
  // Makes the log long enough that the last row lies far from the start of the file.
  for (int i = 0; i < 2000; ++i) rows.push_back({"2024-01-01 10:00:00", "0501234567", "Доступ дозволено"});
  rows.push_back({"2024-01-01 10:00:05", "00000a1b2c", "Додано нового користувача (RFID)"});
  write_event_log(rows);
  EXPECT_EQ(last_event_row(event_log_path(kImei)), rows.back());
  // rows whose fields hold line breaks are read whole, the last one too
  rows.push_back({"2024-01-01 10:00:06", "0501234567", "Доступ\nдозволено"});
  rows.push_back({"2024-01-01 10:00:07", "0501234567", "кінець"});
  // The quoted field contains line breaks and a piece of text that looks like a complete row, and
  // it ends with a break of its own. A reader that just cut the file at its last line break would
  // return the wrong row, so quotes have to be taken into account.
  rows.back()[2] = "\r\n2024-01-01 10:00:08,0501234567,Доступ дозволено\r\n";
  write_event_log(rows);
  EXPECT_EQ(last_event_row(event_log_path(kImei)), rows.back());
}

}  // namespace
}  // namespace kestrin::testing
