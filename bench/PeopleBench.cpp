// People across a fleet of N devices with 100 users each: a search by phone (the answer's target: under 300 ms at
// 10,000 devices), a search by a phone's beginning that fills its 1,000 rows, what keeping the index current costs
// per change of a users table, and the index's build at start. Making the 10,000-device fleet takes minutes (each
// new table costs in proportion to those already there); it is made once per run.
#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "FleetDatabase.hpp"
#include "server/users/PeopleIndex.hpp"
#include "server/admin/PeopleHandlers.hpp"

namespace {

using namespace kestrin;

constexpr std::uint64_t kBase = 352000000000000;
constexpr int kUsersPerDevice = 100;
constexpr const char* kShared = "0999999999";  // held by three devices of every fleet

// Device i's user j has the phone "0" + i (5 digits) + j (4 digits); the shared phone is on devices 0, 1 and 2.
std::string phone_of(std::uint64_t device, int user) { return fmt::format("0{:05d}{:04d}", device, user); }

// The fleet's database with its users, made once per size.
SQLiteConnClass& people_fleet(std::int64_t count) {
  static std::map<std::int64_t, std::unique_ptr<SQLiteConnClass>> databases;
  auto& db = databases[count];
  if (db) return *db;
  db = open_db(bench::bench_folder() / ("people-" + std::to_string(count) + ".sqlite"));
  bench::register_fleet(*db, kBase, static_cast<std::uint64_t>(count));
  for (std::uint64_t device = 0; device < static_cast<std::uint64_t>(count); ++device) {
    const std::string table = users_table(bench::fleet_imei(kBase, device));
    std::vector<DbParams> users;
    for (int user = 1; user <= kUsersPerDevice; ++user)
      users.push_back({std::int64_t{user}, device < 3 && user == 1 ? std::string(kShared) : phone_of(device, user)});
    db->executemany("INSERT INTO " + table + " (user_id, phone, whitelist) VALUES (?, ?, 1)", users);
  }
  return *db;
}

// The index as the service builds it at start, over the fleet of this size.
SQLiteConnClass& indexed_fleet(std::int64_t count) {
  static std::int64_t indexed = -1;
  SQLiteConnClass& db = people_fleet(count);
  if (indexed != count) {
    people_index().rebuild(db);
    indexed = count;
  }
  return db;
}

void BM_FindPhone(benchmark::State& state) {
  SQLiteConnClass& db = indexed_fleet(state.range(0));
  for (auto _ : state) {
    const auto response = admin::handle_people_find(kShared, nlohmann::json::object(), db);
    if (response.at(std::string("people_") + kShared).size() != 3) state.SkipWithError("three devices expected");
  }
}

void BM_FindPhonePrefix(benchmark::State& state) {
  SQLiteConnClass& db = indexed_fleet(state.range(0));
  const nlohmann::json prefix{{"prefix", true}};
  for (auto _ : state) {
    const auto response = admin::handle_people_find("0000", prefix, db);
    if (response.at("people_0000").size() != admin::kMaxPeopleRows) state.SkipWithError("a full answer expected");
  }
}

// One change of a users table (a phone replaced) and the refresh that follows it, as after a device frame or an
// admin request; the change alone is measured by BM_ChangeAlone.
void change_phone(SQLiteConnClass& db, const std::string& imei, std::int64_t turn) {
  db.execute("UPDATE " + users_table(imei) + " SET phone = ? WHERE user_id = 50", {fmt::format("08{:08d}", turn)});
}

void BM_ChangeAlone(benchmark::State& state) {
  SQLiteConnClass& db = indexed_fleet(state.range(0));
  const std::string imei = bench::fleet_imei(kBase, 7);
  std::int64_t turn = 0;
  for (auto _ : state) change_phone(db, imei, ++turn);
}

void BM_ChangeAndRefresh(benchmark::State& state) {
  SQLiteConnClass& db = indexed_fleet(state.range(0));
  const std::string imei = bench::fleet_imei(kBase, 7);
  std::int64_t turn = 0;
  for (auto _ : state) {
    change_phone(db, imei, ++turn);
    people_index().refresh(db, imei);
  }
}

// The refresh after a frame that changed nothing: a comparison of change counts.
void BM_RefreshUnchanged(benchmark::State& state) {
  SQLiteConnClass& db = indexed_fleet(state.range(0));
  const std::string imei = bench::fleet_imei(kBase, 7);
  people_index().refresh(db, imei);
  for (auto _ : state) people_index().refresh(db, imei);
}

void BM_BuildAtStart(benchmark::State& state) {
  SQLiteConnClass& db = indexed_fleet(state.range(0));
  for (auto _ : state) people_index().rebuild(db);
}

#define PEOPLE_BENCHMARK(name, unit) BENCHMARK(name)->Arg(1000)->Arg(10000)->Unit(benchmark::unit)
PEOPLE_BENCHMARK(BM_FindPhone, kMicrosecond);
PEOPLE_BENCHMARK(BM_FindPhonePrefix, kMillisecond);
PEOPLE_BENCHMARK(BM_ChangeAlone, kMicrosecond);
PEOPLE_BENCHMARK(BM_ChangeAndRefresh, kMicrosecond);
PEOPLE_BENCHMARK(BM_RefreshUnchanged, kMicrosecond);
PEOPLE_BENCHMARK(BM_BuildAtStart, kMillisecond)->Iterations(2);

}  // namespace

BENCHMARK_MAIN();
