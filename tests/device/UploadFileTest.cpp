// The upload file: its place, appending records one at a time and reading them back in order.
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "common/Locations.hpp"
#include "server/device/UploadFile.hpp"

namespace kestrin {
namespace {

class UploadFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The test's name in the file name keeps the tests off each other's file when they run at the
    // same time.
    path = locations().PROGRAM_DATA_DIR /
           ("upload-file-test-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    // Clears what an aborted run may have left. FailuresThrow relies on this, since it expects the
    // file to be missing at first.
    std::filesystem::remove(path);
  }
  void TearDown() override { std::filesystem::remove(path); }
  std::filesystem::path path;
};

TEST_F(UploadFileTest, PathIsInTheDataFolderAndNeedsAValidImei) {
  EXPECT_EQ(upload_file_path("350000000000001"), locations().PROGRAM_DATA_DIR / "~sync_350000000000001.txt");
  // An IMEI becomes part of a file name, so a letter or a path separator in it is refused.
  EXPECT_THROW(upload_file_path("35000000000000a"), std::invalid_argument);
  EXPECT_THROW(upload_file_path("../../etc/passwd"), std::invalid_argument);
}

TEST_F(UploadFileTest, RecordsComeBackInOrderWithAllFields) {
  // Slot 5 appears twice on purpose: the file keeps both records in the order written and merges
  // nothing.
  const std::vector<User> users{User{5, "0501234567", 0, 3, 2, 1, 0}, User{999, "ABCdef1234", 2, 0, 999, 0, 4},
                                User{5, "0509999999", 1, 1, 1, 1, 3}};
  for (const auto& user : users) db_sync_write_to_file(user, path);
  EXPECT_EQ(db_sync_load_all(path), users);
}

TEST_F(UploadFileTest, CreatingKeepsWhatTheFileHolds) {
  create_upload_file(path);
  ASSERT_TRUE(std::filesystem::is_regular_file(path));
  EXPECT_TRUE(db_sync_load_all(path).empty());
  db_sync_write_to_file(User{1, "0501234567", 0, 1, 1, 1, 0}, path);
  // Creating over an existing file must not truncate it.
  create_upload_file(path);
  EXPECT_EQ(db_sync_load_all(path).size(), 1u);
}

TEST_F(UploadFileTest, FailuresThrow) {
  EXPECT_THROW(db_sync_load_all(path), std::runtime_error);
  std::ofstream(path) << "not a record\n";
  EXPECT_ANY_THROW(db_sync_load_all(path));
  std::filesystem::remove(path);
  // A directory at the path cannot be opened for writing, so the append has to fail.
  std::filesystem::create_directory(path);
  EXPECT_THROW(db_sync_write_to_file(User{1, "0501234567", 0, 1, 1, 1, 0}, path), std::runtime_error);
  std::filesystem::remove(path);
}

}  // namespace
}  // namespace kestrin
