// Test entry: every test program runs with its own fresh data folder, DEBUG logging captured in memory, and
// SQLite's flushes of write-ahead logs counted.
#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "common/Locations.hpp"
#include "common/Logging.hpp"
#include "support/SyncCountingVfs.hpp"

int main(int argc, char** argv) {
  std::string root = (std::filesystem::temp_directory_path() / "kestrin-test-XXXXXX").string();
  if (mkdtemp(root.data()) == nullptr) return 2;
  setenv("ALLUSERSPROFILE", root.c_str(), 1);
  kestrin::init_locations();
  kestrin::testing::install_sync_counting_vfs();
  kestrin::logging::setup(std::nullopt, spdlog::level::trace);
  testing::InitGoogleTest(&argc, argv);
  const int status = RUN_ALL_TESTS();
  std::error_code ignored;
  std::filesystem::remove_all(root, ignored);
  return status;
}
