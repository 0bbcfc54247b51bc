// What one device-list response costs, stage by stage, for a fleet of N devices: the read of the devices table, the
// response mapping, the response cache, the frame's encoding, and the parse on the receiving side. Every
// `devices` poll of the console and every `devices/{IMEI}/create` pays all of them. Items are devices rows.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "LoadBenchDb.hpp"
#include "common/Logging.hpp"
#include "common/ipc/Frame.hpp"
#include "server/admin/DeviceHandlers.hpp"
#include "server/admin/ResponseCache.hpp"

namespace {

using namespace kestrin;

// The service database with `count` reported devices (users tables left out: the list never reads them), made once
// per fleet size in a temporary folder removed at exit.
SQLiteConnClass& fleet_database(std::int64_t count) {
  static const struct Folder {
    std::filesystem::path path;
    Folder() {
      std::string pattern = std::filesystem::temp_directory_path() / "kestrin-list-XXXXXX";
      if (mkdtemp(pattern.data()) == nullptr) std::abort();
      path = pattern;
      setenv("ALLUSERSPROFILE", path.c_str(), 1);
      setenv("KESTRIN_ADMIN_PASSWORD", "bench", 1);
      init_locations();
      logging::setup(std::nullopt, spdlog::level::critical);
    }
    ~Folder() { std::filesystem::remove_all(path); }
  } folder;
  static std::map<std::int64_t, std::unique_ptr<SQLiteConnClass>> databases;
  auto& db = databases[count];
  if (!db) {
    db = open_db(folder.path / ("fleet-" + std::to_string(count) + ".sqlite"));
    bench::register_fleet(*db, 350000000000001, static_cast<std::uint64_t>(count), bench::UsersTables::left_out);
  }
  return *db;
}

void report_rows(benchmark::State& state) { state.SetItemsProcessed(state.iterations() * state.range(0)); }

void BM_ReadDevicesTable(benchmark::State& state) {
  SQLiteConnClass& db = fleet_database(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(db.fetchall("SELECT * FROM devices ORDER BY row_id"));
  report_rows(state);
}

void BM_DeviceListResponse(benchmark::State& state) {
  SQLiteConnClass& db = fleet_database(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(admin::handle_devices(db));
  report_rows(state);
}

void BM_ResponseCache(benchmark::State& state) {
  const nlohmann::json response = admin::handle_devices(fleet_database(state.range(0)));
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
  const nlohmann::json response = admin::handle_devices(fleet_database(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(ipc::encode_frame(response));
  report_rows(state);
}

void BM_ParseDocument(benchmark::State& state) {
  const std::string document = admin::handle_devices(fleet_database(state.range(0))).dump();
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
