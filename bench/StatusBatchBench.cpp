// Whether grouping pays: the LifePulse status update of a fleet's devices committed one row per transaction, as
// each LifePulse does, against the same updates committed in groups of the size one turn of the event loop would
// gather. Items are row updates; the devices table holds 10,000 devices as in the load benchmark.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "LoadBenchDb.hpp"
#include "common/Logging.hpp"
#include "common/Time.hpp"

namespace {

using namespace kestrin;

constexpr std::int64_t kFleet = 10000;
constexpr const char* kStatusUpdate =
    "UPDATE devices SET connection = 1, voltage = ?, update_time = ? WHERE row_id = ?";

SQLiteConnClass& fleet_database() {
  static const struct Fleet {
    std::filesystem::path folder;
    std::unique_ptr<SQLiteConnClass> db;
    Fleet() {
      std::string pattern = std::filesystem::temp_directory_path() / "kestrin-status-XXXXXX";
      if (mkdtemp(pattern.data()) == nullptr) std::abort();
      folder = pattern;
      setenv("ALLUSERSPROFILE", folder.c_str(), 1);
      setenv("KESTRIN_ADMIN_PASSWORD", "bench", 1);
      init_locations();
      logging::setup(std::nullopt, spdlog::level::critical);
      db = open_db(folder / "fleet.sqlite");
      bench::register_fleet(*db, 350000000000001, kFleet, bench::UsersTables::left_out);
    }
    ~Fleet() {
      db.reset();
      std::filesystem::remove_all(folder);
    }
  } fleet;
  return *fleet.db;
}

// range(0): rows per commit (1: one commit per LifePulse, as now).
void BM_StatusUpdates(benchmark::State& state) {
  const auto group = static_cast<std::size_t>(state.range(0));
  SQLiteConnClass& db = fleet_database();
  std::int64_t row_id = 0;
  std::vector<DbParams> rows(group);
  for (auto _ : state) {
    const std::string now = local_datetime_text();
    for (auto& params : rows) params = {std::string("12.5"), now, row_id++ % kFleet + 1};
    if (group == 1) db.execute(kStatusUpdate, rows.front());
    else db.executemany(kStatusUpdate, rows);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(group));
}

BENCHMARK(BM_StatusUpdates)->Arg(1)->Arg(8)->Arg(64)->Arg(512)->UseRealTime()->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
