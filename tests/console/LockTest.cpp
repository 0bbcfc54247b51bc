// The real KestrinGUI while another console holds the single-instance lock: it ends at once with status -1.
#include <chrono>
#include <filesystem>

#include <QDir>
#include <QLockFile>
#include <gtest/gtest.h>

#include "support/E2eProcess.hpp"
#include "support/E2eService.hpp"

namespace kestrin::console {
namespace {

TEST(LockTest, SecondConsoleEndsAtOnceWithMinusOne) {
  QLockFile lock(QDir::tempPath() + QStringLiteral("/Kestrin.lock"));
  // Held by this test, or by a console already running on this machine: either way the lock is taken.
  lock.tryLock(1000);
  const auto folder = std::filesystem::temp_directory_path() / "kestrin-lock-test";
  std::filesystem::create_directories(folder / "data");
  const auto started = std::chrono::steady_clock::now();
  const auto finished = e2e::run_to_end(e2e::bin_dir() / "KestrinGUI", {},
                                        {{"QT_QPA_PLATFORM", "offscreen"}, {"ALLUSERSPROFILE", (folder / "data").string()}},
                                        folder);
  const auto elapsed = std::chrono::steady_clock::now() - started;
  EXPECT_EQ(finished.status, 255) << "exit status -1 as the system reports it; output: " << finished.err;
  EXPECT_TRUE(finished.out.empty());
  EXPECT_LT(elapsed, std::chrono::seconds(10));
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace kestrin::console
