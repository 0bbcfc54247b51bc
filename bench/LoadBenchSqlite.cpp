// Ceiling of the LifePulse path: commits per second of the LifePulse status UPDATE on the service's database
// (same pragmas, same devices table; the users tables, which this statement never reads, are left out),
// round-robin over a fleet of devices. KESTRIN_BENCH_DIR picks the disk.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>

#include "LoadBenchDb.hpp"
#include "common/Logging.hpp"
#include "common/Time.hpp"

namespace {

using namespace kestrin;

// One data folder for the whole run (removed at exit), created on the first call.
const std::filesystem::path& bench_folder() {
  static const struct Folder {
    std::filesystem::path path;
    Folder() {
      const char* chosen = std::getenv("KESTRIN_BENCH_DIR");
      std::string pattern = ((chosen != nullptr && *chosen != '\0') ? std::filesystem::path(chosen)
                                                                      : std::filesystem::temp_directory_path()) /
                            "kestrin-sqlite-XXXXXX";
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

// The service database with `count` devices, made once per fleet size (Google Benchmark calls the body repeatedly).
SQLiteConnClass& fleet_database(std::int64_t count) {
  static std::map<std::int64_t, std::unique_ptr<SQLiteConnClass>> databases;
  auto& db = databases[count];
  if (!db) {
    db = open_db(bench_folder() / ("fleet-" + std::to_string(count) + ".sqlite"));
    bench::register_fleet(*db, 350000000000001, static_cast<std::uint64_t>(count), bench::UsersTables::left_out);
  }
  return *db;
}

void BM_LifePulseUpdate(benchmark::State& state) {
  const auto count = static_cast<std::int64_t>(state.range(0));
  SQLiteConnClass& db = fleet_database(count);
  std::int64_t row_id = 0;
  for (auto _ : state) {
    db.execute("UPDATE devices SET connection = 1, voltage = ?, update_time = ? WHERE row_id = ?",
               {std::string("12.5"), local_datetime_text(), row_id % count + 1});
    ++row_id;
  }
  state.SetItemsProcessed(state.iterations());
}
}  // namespace

// Fleet sizes from KESTRIN_BENCH_COUNTS (as the load benchmark's), by default 1,000 and 10,000. The first
// commits grow the WAL file to its working size and are not measured.
int main(int argc, char** argv) {
  const char* chosen = std::getenv("KESTRIN_BENCH_COUNTS");
  std::istringstream counts(chosen != nullptr && *chosen != '\0' ? chosen : "1000 10000");
  for (std::int64_t count = 0; counts >> count;)
    benchmark::RegisterBenchmark("BM_LifePulseUpdate", BM_LifePulseUpdate)
        ->Arg(count)
        ->Unit(benchmark::kMicrosecond)
        ->UseRealTime()
        ->MinWarmUpTime(1.0)
        ->MinTime(2.0);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
