// Commits per second of the LifePulse update of one devices row, under three journal/synchronous settings, with
// the row rewritten as it was (same voltage and second) or changed by every commit. Some disks (this VM's among
// them) flush a rewrite of unchanged bytes far faster than a real change, so both are shown.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "common/Time.hpp"
#include "server/db/SQLiteConn.hpp"
#include "server/db/Schema.hpp"
#include "server/db/StatusBatch.hpp"

namespace {

struct Setting {
  const char* name;
  const char* journal_mode;
  const char* synchronous;
};

constexpr Setting kSettings[] = {
    {"WAL+FULL", "PRAGMA journal_mode=WAL", "PRAGMA synchronous=FULL"},
    {"WAL+NORMAL", "PRAGMA journal_mode=WAL", "PRAGMA synchronous=NORMAL"},
    {"DELETE+FULL", "PRAGMA journal_mode=DELETE", "PRAGMA synchronous=FULL"},
};

void LifePulseCommit(benchmark::State& state) {
  const Setting& setting = kSettings[state.range(0)];
  const bool changing = state.range(1) != 0;
  state.SetLabel(std::string(setting.name) + (changing ? ", changed rows" : ", unchanged rows"));
  const auto folder = std::filesystem::temp_directory_path();
  const auto path = folder / ("kestrin-bench-" + std::to_string(::getpid()) + ".sqlite");
  {
    kestrin::SQLiteConnClass db(path);
    for (const auto& sql : kestrin::get_init_db_sqls()) db.execute(sql);
    db.execute(setting.journal_mode);
    db.execute(setting.synchronous);
    db.execute("INSERT INTO devices (IMEI, name) VALUES (?, ?)", {std::string("350000000000001"), std::string("gate")});
    const std::string time = kestrin::local_datetime_text();
    std::int64_t commit = 0;
    for (auto _ : state) {
      const std::string voltage = changing ? std::to_string(++commit % 1000000) : std::string("12.5");
      db.execute(kestrin::StatusBatch::kStatusUpdate, {voltage, time, std::int64_t{1}});
    }
    state.counters["commits/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  }
  for (const char* suffix : {"", "-wal", "-shm", "-journal"}) std::filesystem::remove(path.string() + suffix);
}

BENCHMARK(LifePulseCommit)->ArgsProduct({{0, 1, 2}, {0, 1}})->UseRealTime()->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
