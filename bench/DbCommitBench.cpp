// Commits per second of the LifePulse update of one devices row, under three journal/synchronous settings.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "common/Time.hpp"
#include "server/SQLiteConn.hpp"
#include "server/Schema.hpp"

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
  state.SetLabel(setting.name);
  const auto folder = std::filesystem::temp_directory_path();
  const auto path = folder / ("kestrin-bench-" + std::to_string(::getpid()) + ".sqlite");
  {
    kestrin::SQLiteConnClass db(path);
    for (const auto& sql : kestrin::get_init_db_sqls()) db.execute(sql);
    db.execute(setting.journal_mode);
    db.execute(setting.synchronous);
    db.execute("INSERT INTO devices (IMEI, name) VALUES (?, ?)", {std::string("350000000000001"), std::string("gate")});
    const std::string time = kestrin::local_datetime_text();
    for (auto _ : state) {
      db.execute("UPDATE devices SET connection = 1, voltage = ?, update_time = ? WHERE row_id = ?",
                 {std::string("12.5"), time, std::int64_t{1}});
    }
    state.counters["commits/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  }
  for (const char* suffix : {"", "-wal", "-shm", "-journal"}) std::filesystem::remove(path.string() + suffix);
}

BENCHMARK(LifePulseCommit)->DenseRange(0, 2)->UseRealTime()->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
