// Whether grouping pays: the LifePulse status update of a fleet's devices committed one row per transaction, as
// each LifePulse does, against the same updates committed in groups of the size one turn of the event loop would
// gather. Items are row updates; the devices table holds 10,000 devices as in the load benchmark.
#include <benchmark/benchmark.h>

#include <string>

#include "FleetDatabase.hpp"
#include "common/Time.hpp"
#include "server/db/StatusBatch.hpp"

namespace {

using namespace kestrin;

constexpr std::int64_t kFleet = 10000;
constexpr const char* kStatusUpdate = StatusBatch::kStatusUpdate;

// range(0): rows per commit (1: one commit per LifePulse, as now).
void BM_StatusUpdates(benchmark::State& state) {
  const auto group = static_cast<std::size_t>(state.range(0));
  Database& db = bench::fleet_database(kFleet);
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
