// Test entry of the console's tests: a fresh data folder, the offscreen platform, one QApplication, the resources.
#include <cstdlib>
#include <filesystem>
#include <string>

#include <QApplication>
#include <gtest/gtest.h>

#include "common/Locations.hpp"
#include "common/Logging.hpp"
#include "console/Mapping.hpp"
#include "console/Resources.hpp"

int main(int argc, char** argv) {
  std::string root = (std::filesystem::temp_directory_path() / "kestrin-console-test-XXXXXX").string();
  if (mkdtemp(root.data()) == nullptr) return 2;
  setenv("ALLUSERSPROFILE", root.c_str(), 1);
  // The console's own settings (QSettings) and cache (the help's search index) go to the same fresh folder.
  setenv("XDG_CONFIG_HOME", (root + "/config").c_str(), 1);
  setenv("XDG_CACHE_HOME", (root + "/cache").c_str(), 1);
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  kestrin::init_locations();
  kestrin::logging::setup(std::nullopt, spdlog::level::warn);
  testing::InitGoogleTest(&argc, argv);
  QApplication app(argc, argv);
  kestrin::console::initResources();
  kestrin::console::registerMappingType();
  const int status = RUN_ALL_TESTS();
  std::error_code ignored;
  std::filesystem::remove_all(root, ignored);
  return status;
}
