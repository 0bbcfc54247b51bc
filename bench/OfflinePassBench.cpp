// Cost of the offline alerts' timer pass over a fleet that has reported once and is offline: the pass that finds
// nothing to raise (the usual minute) and the pass that finds every device already raised.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>

#include <fmt/format.h>

#include "BenchMain.hpp"
#include "common/Locations.hpp"
#include "server/db/Schema.hpp"
#include "server/host/ServiceState.hpp"

namespace kestrin {
namespace {

// A database of `count` devices that have each reported once.
std::unique_ptr<Database> fleet_database(const std::filesystem::path& path, std::int64_t count) {
  std::filesystem::remove(path);
  auto db = open_db(path);
  std::vector<DbParams> rows;
  for (std::int64_t i = 0; i < count; ++i) {
    rows.push_back({fmt::format("{:015}", 350000000000000 + i), std::string("gate"), std::string("2026-12-17 08:00:00")});
  }
  db->executemany("INSERT INTO devices (IMEI, name, update_time) VALUES (?, ?, ?)", rows);
  return db;
}

void BM_OfflinePass(benchmark::State& state) {
  const auto path = locations().PROGRAM_DATA_DIR / "offline-pass-bench.sqlite";
  auto db = fleet_database(path, state.range(0));
  auto now = Clock::now();
  ServiceState service;
  alerts::AlertMonitor& monitor = service.alerts;
  monitor.load(*db, [&] { return now; });
  if (state.range(1) == 1) {
    now += std::chrono::minutes(10);
    monitor.check_offline();  // every device raised once, before the measured passes
  }
  for (auto _ : state) monitor.check_offline();
  monitor.close();
  db.reset();
  std::filesystem::remove(path);
}
// Args: devices, whether their offline alerts are already open.
BENCHMARK(BM_OfflinePass)->Args({10000, 0})->Args({10000, 1})->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace kestrin

int main(int argc, char** argv) { return kestrin::bench::run_in_own_folder(argc, argv); }
