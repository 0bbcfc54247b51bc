// The two storage engines side by side, on a SQLite file and on a database of a throwaway PostgreSQL cluster: one
// autocommitted update, one keyed read, and a batch of upserts in one transaction (which PostgreSQL sends as one
// pipeline).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "BenchMain.hpp"
#include "support/TestDatabase.hpp"

namespace {

using kestrin::DbParams;
using kestrin::testing::Engine;

constexpr std::int64_t kRows = 1000;

// Runs before the timed loop, so creating and filling the table stays out of the measurement. The
// caller must hold the returned pointer for as long as it uses db().
std::unique_ptr<kestrin::testing::TestDatabase> filled(benchmark::State& state) {
  const Engine engine = state.range(0) == 0 ? Engine::SQLite : Engine::PostgreSQL;
  state.SetLabel(kestrin::testing::engine_name(engine));
  auto store = std::make_unique<kestrin::testing::TestDatabase>(engine);
  auto& db = store->db();
  db.execute("CREATE TABLE people (id BIGINT PRIMARY KEY, name TEXT, slot BIGINT)");
  std::vector<DbParams> rows;
  for (std::int64_t id = 1; id <= kRows; ++id) rows.push_back({id, "person " + std::to_string(id), id});
  db.executemany("INSERT INTO people (id, name, slot) VALUES (?, ?, ?)", rows);
  return store;
}

void OneUpdate(benchmark::State& state) {
  auto store = filled(state);
  std::int64_t i = 0;
  for (auto _ : state) {
    ++i;
    // i % kRows + 1 stays within 1..1000, so a row is always matched: i = 999 updates id 1000 and
    // i = 1000 wraps to id 1. The slot written differs from the stored one on each pass.
    store->db().execute("UPDATE people SET slot = ? WHERE id = ?", {i, i % kRows + 1});
  }
  state.counters["statements/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void KeyedRead(benchmark::State& state) {
  auto store = filled(state);
  std::int64_t i = 0;
  for (auto _ : state)
    benchmark::DoNotOptimize(store->db().fetchone("SELECT name FROM people WHERE id = ?", {++i % kRows + 1}));
  state.counters["statements/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BatchOfUpserts(benchmark::State& state) {
  auto store = filled(state);
  const auto size = state.range(1);
  std::vector<DbParams> rows;
  // With size at most kRows, these ids are already in the table, so each row takes the DO UPDATE
  // branch and the table keeps its 1000 rows however many iterations run.
  for (std::int64_t id = 1; id <= size; ++id) rows.push_back({id, std::string("renamed"), id});
  for (auto _ : state)
    store->db().executemany(
        "INSERT INTO people (id, name, slot) VALUES (?, ?, ?) ON CONFLICT (id) DO UPDATE SET name = excluded.name",
        rows);
  // One iteration counts as size rows: 3 iterations of 10 give 30.
  state.counters["rows/s"] =
      benchmark::Counter(static_cast<double>(state.iterations() * size), benchmark::Counter::kIsRate);
}

// Wall time also makes the rates include waiting on the disk or the server, which CPU time would
// leave out.
BENCHMARK(OneUpdate)->Arg(0)->Arg(1)->UseRealTime();
BENCHMARK(KeyedRead)->Arg(0)->Arg(1)->UseRealTime();
// Four runs: each engine with batches of 10 and 1000.
BENCHMARK(BatchOfUpserts)->ArgsProduct({{0, 1}, {10, 1000}})->UseRealTime();

}  // namespace

int main(int argc, char** argv) { return kestrin::bench::run_in_own_folder(argc, argv); }
