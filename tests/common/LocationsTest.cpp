// Data locations: the folders made under ALLUSERSPROFILE, the failures that stop a program, IMEI file names.
#include <algorithm>
#include <cstdlib>
#include <optional>
#include <stdexcept>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "common/Locations.hpp"
#include "TempFolder.hpp"

namespace kestrin {
namespace {

namespace fs = std::filesystem;
using testing::read_text;
using testing::write_text;

// Sets or clears ALLUSERSPROFILE for one test and restores the program's value afterwards.
class ProfileEnv {
 public:
  // Demands that the variable is set, because the destructor puts the saved value back without a
  // case for an unset one.
  ProfileEnv() {
    const char* value = std::getenv("ALLUSERSPROFILE");
    if (value == nullptr) throw std::logic_error("the test program runs with ALLUSERSPROFILE set");
    // Copied into a string, since the pointer from getenv may no longer be valid after the next
    // setenv or unsetenv.
    saved_ = value;
  }
  ~ProfileEnv() { setenv("ALLUSERSPROFILE", saved_.c_str(), 1); }
  void set(const fs::path& value) { setenv("ALLUSERSPROFILE", value.c_str(), 1); }
  void unset() { unsetenv("ALLUSERSPROFILE"); }

 private:
  std::string saved_;
};

// Passes when compute_locations throws a std::runtime_error whose text names the variable. A
// normal return is reported as a failure, and an exception of another type leaves the function and
// fails the calling test.
void expect_failure_naming_profile() {
  try {
    compute_locations();
    ADD_FAILURE() << "no failure";
  } catch (const std::runtime_error& error) {
    EXPECT_THAT(error.what(), ::testing::HasSubstr("ALLUSERSPROFILE"));
  }
}

TEST(LocationsTest, PathsAndFoldersUnderAFreshRoot) {
  testing::TempFolder root;
  // Declared after the folder and so destroyed before it: the variable has its old value again by
  // the time the TempFolder object is destroyed.
  ProfileEnv env;
  env.set(root.path());
  const Locations l = compute_locations();
  // The program folder comes from the build's KESTRIN_BIN_DIR and does not depend on the profile
  // variable; canonical() resolves links so that both sides have the same form.
  EXPECT_EQ(l.ROOT_DIR, fs::canonical(KESTRIN_BIN_DIR));
  EXPECT_EQ(l.PROGRAM_DATA_ROOT, root.path());
  EXPECT_EQ(l.PROGRAM_DATA_DIR, root.path() / "Kestrin");
  EXPECT_EQ(l.LOG_DIR, root.path() / "Kestrin" / "Log");
  EXPECT_EQ(l.SERVICE_CONF_PATH, l.ROOT_DIR / "Service.conf");
  EXPECT_EQ(l.DATABASE_PATH, root.path() / "Kestrin" / "Kestrin.sqlite");
  EXPECT_EQ(l.GUI_LOG_FILE, root.path() / "Kestrin" / "Log" / "KestrinGUI.log");
  EXPECT_TRUE(fs::is_directory(l.LOG_DIR));
  EXPECT_FALSE(fs::exists(l.SERVICE_CONF_PATH.parent_path() / "Kestrin.sqlite"));
}

TEST(LocationsTest, ExistingFoldersAreLeftUntouched) {
  testing::TempFolder root;
  fs::create_directories(root.path() / "Kestrin" / "Log");
  write_text(root.path() / "Kestrin" / "Log" / "Service.log", "old line\n");
  write_text(root.path() / "Kestrin" / "Kestrin.sqlite", "data");
  // Adding or removing an entry changes a folder's modification time, so an equal stamp afterwards
  // shows that nothing was created in Log, not even for a moment.
  const auto stamp = fs::last_write_time(root.path() / "Kestrin" / "Log");
  ProfileEnv env;
  env.set(root.path());
  compute_locations();
  EXPECT_EQ(read_text(root.path() / "Kestrin" / "Log" / "Service.log"), "old line\n");
  EXPECT_EQ(read_text(root.path() / "Kestrin" / "Kestrin.sqlite"), "data");
  EXPECT_EQ(fs::last_write_time(root.path() / "Kestrin" / "Log"), stamp);
  // The two entries are Log and Kestrin.sqlite.
  EXPECT_EQ(std::distance(fs::directory_iterator(root.path() / "Kestrin"), fs::directory_iterator()), 2);
}

TEST(LocationsTest, UnsetOrEmptyProfileFails) {
  ProfileEnv env;
  env.unset();
  expect_failure_naming_profile();
  // An empty value counts as no value; otherwise the data folder would become a path relative to
  // the current folder.
  env.set("");
  expect_failure_naming_profile();
}

TEST(LocationsTest, MissingRootIsNotCreated) {
  testing::TempFolder parent;
  const fs::path root = parent.path() / "absent";
  ProfileEnv env;
  env.set(root);
  expect_failure_naming_profile();
  EXPECT_FALSE(fs::exists(root));
}

TEST(LocationsTest, FolderThatCannotBeMadeFails) {
  testing::TempFolder root;
  // A regular file that already has the folder's name stops the creation for root too, which a
  // folder without write permission would not.
  write_text(root.path() / "Kestrin", "a file where the data folder belongs");
  ProfileEnv env;
  env.set(root.path());
  expect_failure_naming_profile();
}

// The statement runs in a child process, so clearing the variable there leaves the other tests
// alone. The predicate wants exactly one line end in the error output and the variable's name in
// it.
TEST(LocationsDeathTest, InitStopsWithStatusOneAndOneLine) {
  EXPECT_EXIT(
      {
        unsetenv("ALLUSERSPROFILE");
        init_locations();
      },
      ::testing::ExitedWithCode(1), ::testing::Truly([](const std::string& err) {
        return std::count(err.begin(), err.end(), '\n') == 1 && err.find("ALLUSERSPROFILE") != std::string::npos;
      }));
}

TEST(LocationsTest, ImeiMustBeFifteenDigits) {
  for (const char* imei : {"356938035643809", "000000000000000"}) EXPECT_TRUE(is_valid_imei(imei)) << imei;
  // "../../etc/passw" is exactly 15 characters long, so it is the check of the characters that
  // refuses it, not the length. The last entry is made of full-width digits, which are not ASCII
  // digits.
  for (const char* imei : {"", "35693803564380", "3569380356438090", "35693803564380a", "35693803564380 ",
                           "../../etc/passw", "３５６９３８０３５６４３８０"})
    EXPECT_FALSE(is_valid_imei(imei)) << imei;
}

TEST(LocationsTest, EventLogPathOnlyForValidImei) {
  EXPECT_EQ(event_log_path("356938035643809"), locations().LOG_DIR / "356938035643809.log");
  // The IMEI becomes a file name, so it is checked first; this text would otherwise lead out of
  // the log folder.
  EXPECT_THROW(event_log_path("../Service"), std::invalid_argument);
}

}  // namespace
}  // namespace kestrin
