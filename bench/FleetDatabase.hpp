// The benchmarks' fleet databases: the service database with N reported devices and no users, one per
// fleet size, in one temporary folder for the whole run (KESTRIN_BENCH_DIR picks the disk; removed at exit).
#pragma once
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "LoadBenchDb.hpp"
#include "common/Logging.hpp"

namespace kestrin::bench {

// The run's data folder, created on the first call, with the locations and logging set up for it.
inline const std::filesystem::path& bench_folder() {
  static const struct Folder {
    std::filesystem::path path;
    Folder() {
      const char* chosen = std::getenv("KESTRIN_BENCH_DIR");
      std::string pattern = ((chosen != nullptr && *chosen != '\0') ? std::filesystem::path(chosen)
                                                                      : std::filesystem::temp_directory_path()) /
                            "kestrin-bench-XXXXXX";
      if (mkdtemp(pattern.data()) == nullptr) std::abort();
      path = pattern;
      setenv("ALLUSERSPROFILE", path.c_str(), 1);
      setenv("KESTRIN_ADMIN_PASSWORD", "bench", 1);
      init_locations();
      logging::setup(std::nullopt, spdlog::level::critical);
    }
    ~Folder() { std::filesystem::remove_all(path); }
  } folder;
  return folder.path;
}

// The database of a fleet of `count` devices, made once per size (Google Benchmark calls a body repeatedly).
inline Database& fleet_database(std::int64_t count) {
  static std::map<std::int64_t, std::unique_ptr<Database>> databases;
  auto& db = databases[count];
  if (!db) {
    db = open_db(bench_folder() / ("fleet-" + std::to_string(count) + ".sqlite"));
    register_fleet(*db, 350000000000001, static_cast<std::uint64_t>(count));
  }
  return *db;
}

}  // namespace kestrin::bench
