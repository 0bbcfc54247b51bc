// What following a fleet through `changes` costs: the journal's hook on each LifePulse, an answer when nothing
// changed (what each held console asks again), and a console following 10,000 devices that each send a LifePulse
// every 10 s (1,000 a second): the bytes it receives per second of the fleet and the time its answers take.
#include <benchmark/benchmark.h>

#include <fmt/format.h>

#include "FleetDatabase.hpp"
#include "common/ipc/Frame.hpp"
#include "server/admin/ChangeHandlers.hpp"
#include "server/admin/ChangeJournal.hpp"
#include "server/host/ServiceState.hpp"

namespace {

using namespace kestrin;

constexpr std::int64_t kFleet = 10000;
constexpr std::int64_t kPulsesPerSecond = kFleet / 10;

std::string second_text(std::int64_t second) {
  return fmt::format("2026-12-17 {:02}:{:02}:{:02}", second / 3600 % 24, second / 60 % 60, second % 60);
}

// Every device once online with its voltage, so that later pulses change only the update time.
void bring_online(admin::ChangeJournal& journal) {
  for (std::int64_t row = 1; row <= kFleet; ++row) journal.device_pulsed(row, "12.10", second_text(0));
}

void BM_PulseHook(benchmark::State& state) {
  admin::ChangeJournal journal;
  bring_online(journal);
  const std::string time = second_text(1);
  std::int64_t row = 0;
  for (auto _ : state) journal.device_pulsed(row++ % kFleet + 1, "12.10", time);
  state.SetItemsProcessed(state.iterations());
}

void BM_NothingChanged(benchmark::State& state) {
  Database& db = bench::fleet_database(kFleet);
  ServiceState service;
  admin::ChangeJournal& journal = service.journal;
  bring_online(journal);
  const nlohmann::json request{{"cursor", admin::handle_changes({}, db, service)["cursor"]}};
  for (auto _ : state) benchmark::DoNotOptimize(ipc::encode_frame(admin::handle_changes(request, db, service)));
}

// range(0): the follower's answers per second. Each iteration is one second of the fleet.
void BM_FollowPulsingFleet(benchmark::State& state) {
  Database& db = bench::fleet_database(kFleet);
  ServiceState service;
  admin::ChangeJournal& journal = service.journal;
  bring_online(journal);
  const std::int64_t polls = state.range(0);
  nlohmann::json request{{"cursor", admin::handle_changes({}, db, service)["cursor"]}};
  std::int64_t second = 1, row = 0, bytes = 0;
  for (auto _ : state) {
    const std::string time = second_text(second++);
    for (std::int64_t poll = 0; poll < polls; ++poll) {
      state.PauseTiming();
      for (std::int64_t i = 0; i < kPulsesPerSecond / polls; ++i) {
        journal.device_pulsed(row++ % kFleet + 1, "12.10", time);
      }
      state.ResumeTiming();
      const nlohmann::json answer = admin::handle_changes(request, db, service);
      bytes += static_cast<std::int64_t>(ipc::encode_frame(answer).size());
      request["cursor"] = answer["cursor"];
    }
  }
  state.counters["bytes_per_fleet_second"] =
      benchmark::Counter(static_cast<double>(bytes) / static_cast<double>(state.iterations()));
}

BENCHMARK(BM_PulseHook);
BENCHMARK(BM_NothingChanged)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FollowPulsingFleet)->Arg(1)->Arg(10)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
