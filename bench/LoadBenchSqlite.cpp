// Ceiling of the LifePulse path: commits per second of the LifePulse status UPDATE on the service's database
// (same pragmas, same devices table; the users tables, which this statement never reads, are left out),
// round-robin over a fleet of devices. KESTRIN_BENCH_DIR picks the disk.
#include <benchmark/benchmark.h>

#include <sstream>
#include <string>

#include "FleetDatabase.hpp"
#include "common/Time.hpp"
#include "server/db/StatusBatch.hpp"

namespace {

using namespace kestrin;

void BM_LifePulseUpdate(benchmark::State& state) {
  const auto count = static_cast<std::int64_t>(state.range(0));
  Database& db = bench::fleet_database(count);
  std::int64_t row_id = 0;
  for (auto _ : state) {
    db.execute(StatusBatch::kStatusUpdate,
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
