// What one device-list response costs, stage by stage, for a fleet of N devices: the read of the devices table, the
// response mapping, the response cache, the frame's encoding, and the parse on the receiving side. Every
// `devices` poll of the console and every `devices/{IMEI}/create` pays all of them. Items are devices rows.
#include <benchmark/benchmark.h>

#include <string>

#include "FleetDatabase.hpp"
#include "common/ipc/Frame.hpp"
#include "server/admin/DeviceHandlers.hpp"
#include "server/admin/ResponseCache.hpp"

namespace {

using namespace kestrin;

void report_rows(benchmark::State& state) { state.SetItemsProcessed(state.iterations() * state.range(0)); }

void BM_ReadDevicesTable(benchmark::State& state) {
  Database& db = bench::fleet_database(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(db.fetchall("SELECT * FROM devices ORDER BY row_id"));
  report_rows(state);
}

void BM_DeviceListResponse(benchmark::State& state) {
  Database& db = bench::fleet_database(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(admin::handle_devices(db));
  report_rows(state);
}

void BM_ResponseCache(benchmark::State& state) {
  const nlohmann::json response = admin::handle_devices(bench::fleet_database(state.range(0)));
  admin::ResponseCache cache;
  for (auto _ : state) {
    state.PauseTiming();
    nlohmann::json fresh = response;  // the listener moves each new response in
    state.ResumeTiming();
    benchmark::DoNotOptimize(cache.filter(std::move(fresh)));
  }
  report_rows(state);
}

void BM_EncodeFrame(benchmark::State& state) {
  const nlohmann::json response = admin::handle_devices(bench::fleet_database(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(ipc::encode_frame(response));
  report_rows(state);
}

void BM_ParseDocument(benchmark::State& state) {
  const std::string document = admin::handle_devices(bench::fleet_database(state.range(0))).dump();
  for (auto _ : state) benchmark::DoNotOptimize(ipc::parse_document(document));
  report_rows(state);
}

#define DEVICE_LIST_BENCHMARK(name) BENCHMARK(name)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)
DEVICE_LIST_BENCHMARK(BM_ReadDevicesTable);
DEVICE_LIST_BENCHMARK(BM_DeviceListResponse);
DEVICE_LIST_BENCHMARK(BM_ResponseCache);
DEVICE_LIST_BENCHMARK(BM_EncodeFrame);
DEVICE_LIST_BENCHMARK(BM_ParseDocument);

}  // namespace

BENCHMARK_MAIN();
