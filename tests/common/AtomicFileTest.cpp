// Whole-file replacement: new contents or old, never a mix; links kept; nothing left behind.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <system_error>

#include <gtest/gtest.h>

#include "common/AtomicFile.hpp"
#include "common/TempFolder.hpp"

namespace kestrin {
namespace {

using testing::TempFolder;

// The order in which a directory iterator yields entries is unspecified, so the names are sorted
// before they are compared with a fixed list. Dot files are listed too, so a leftover temporary
// file shows up whatever its name.
std::vector<std::string> names_in(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(AtomicFile, CreatesAndReplacesLeavingNoTemporaryFile) {
  TempFolder folder;
  const auto file = folder.path() / "Service.conf";
  replace_file(file, "first");
  EXPECT_EQ(testing::read_text(file), "first");
  replace_file(file, "second, longer than the first");
  // The third text is shorter than the second, so an overwrite in place that did not cut the file
  // would leave a tail of the longer text behind.
  replace_file(file, "3rd");
  EXPECT_EQ(testing::read_text(file), "3rd");
  EXPECT_EQ(names_in(folder.path()), std::vector<std::string>{"Service.conf"});
}

TEST(AtomicFile, GivesTheFileItsMode) {
  TempFolder folder;
  const auto file = folder.path() / "secret";
  // The second round replaces the 0600 file left by the first, so the mode has to be applied to an
  // existing file as well as to a new one.
  for (const mode_t mode : {mode_t{0600}, mode_t{0644}}) {
    replace_file(file, "x", mode);
    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, mode);
  }
}

TEST(AtomicFile, ReplacesTheFileALinkPointsToAndKeepsTheLink) {
  TempFolder folder;
  std::filesystem::create_directory(folder.path() / "etc");
  const auto target = folder.path() / "etc" / "Service.conf";
  const auto link = folder.path() / "Service.conf";
  replace_file(target, "old");
  // The link text is relative and is resolved against the folder that holds the link, not against
  // the current folder.
  std::filesystem::create_symlink("etc/Service.conf", link);
  replace_file(link, "new");
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_EQ(testing::read_text(target), "new");
  EXPECT_EQ(names_in(folder.path() / "etc"), std::vector<std::string>{"Service.conf"});
}

TEST(AtomicFile, AFailureThrowsAndKeepsTheOldFile) {
  TempFolder folder;
  const auto file = folder.path() / "Service.conf";
  replace_file(file, "kept");
  ::chmod(folder.path().c_str(), 0500);
  if (::geteuid() != 0) {  // root writes into a read-only folder all the same
    EXPECT_THROW(replace_file(file, "lost"), std::system_error);
    EXPECT_EQ(testing::read_text(file), "kept");
  }
  ::chmod(folder.path().c_str(), 0700);
  // A missing parent folder is an error, not something to create. Unlike the read-only case, this
  // failure is checked for root as well.
  EXPECT_THROW(replace_file(folder.path() / "missing" / "Service.conf", "x"), std::system_error);
  EXPECT_EQ(names_in(folder.path()), std::vector<std::string>{"Service.conf"});
}

}  // namespace
}  // namespace kestrin
