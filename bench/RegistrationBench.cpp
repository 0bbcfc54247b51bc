// Registration and start-up against fleets of 10,000 and 100,000 devices: a bulk import of 10,000 devices in one
// request (the target: under 10 s), one registration with the fleet registered (under 20 ms; the statement alone
// and the whole request, whose answer is the device list), and opening the database as the service's start does.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "FleetDatabase.hpp"
#include "server/admin/DeviceHandlers.hpp"
#include "server/admin/DeviceImport.hpp"

namespace {

using namespace kestrin;

constexpr std::uint64_t kImportBase = 353000000000000;
constexpr std::uint64_t kNewcomer = 354000000000000;

void BM_ImportDevices(benchmark::State& state) {
  const auto count = static_cast<std::uint64_t>(state.range(0));
  nlohmann::json devices = nlohmann::json::array();
  for (std::uint64_t i = 0; i < count; ++i) devices.push_back({bench::fleet_imei(kImportBase, i), "gate"});
  const nlohmann::json request{{"devices", devices}};
  int run = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const auto path = bench::bench_folder() / ("import-" + std::to_string(++run) + ".sqlite");
    auto db = open_db(path);
    state.ResumeTiming();
    const auto response = admin::handle_devices_import(request, *db);
    state.PauseTiming();
    if (response.at("deviceList").size() != count) state.SkipWithError("every device registered expected");
    db.reset();
    std::filesystem::remove(path);
    state.ResumeTiming();
  }
}

// The registration statements alone (the devices row and the unread mark of its users, in one transaction), and
// the request with its answer; the newcomer is deleted between runs.
void BM_RegisterOneStatement(benchmark::State& state) {
  Database& db = bench::fleet_database(state.range(0));
  const std::string imei = bench::fleet_imei(kNewcomer, 0);
  const std::vector<DbStatement> registration = admin::registration(imei, "gate");
  ServiceState service;
  for (auto _ : state) {
    db.execute_transaction(registration);
    state.PauseTiming();
    admin::handle_device_delete(imei, nlohmann::json::object(), db, service);
    state.ResumeTiming();
  }
}

void BM_RegisterOneRequest(benchmark::State& state) {
  Database& db = bench::fleet_database(state.range(0));
  const std::string imei = bench::fleet_imei(kNewcomer, 0);
  ServiceState service;
  for (auto _ : state) {
    benchmark::DoNotOptimize(admin::handle_device_create(imei, {{"name", "gate"}}, db));
    state.PauseTiming();
    admin::handle_device_delete(imei, nlohmann::json::object(), db, service);
    state.ResumeTiming();
  }
}

// What the service's start does with its database: open it, add what an earlier version lacks (nothing here),
// and find nothing to migrate.
void BM_OpenDatabase(benchmark::State& state) {
  const auto path = bench::bench_folder() / ("fleet-" + std::to_string(state.range(0)) + ".sqlite");
  bench::fleet_database(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(open_db(path));
}

BENCHMARK(BM_ImportDevices)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_RegisterOneStatement)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RegisterOneRequest)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenDatabase)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
