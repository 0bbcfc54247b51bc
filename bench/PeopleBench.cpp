// People across a fleet of N devices with 100 users each, all in the one users table: a search by phone, a search
// by a phone's beginning that fills its 1,000 rows (the target: under 50 ms at 10,000 devices), and one change of
// a user's phone.
#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "FleetDatabase.hpp"
#include "server/admin/PeopleHandlers.hpp"
#include "server/users/UserStatements.hpp"

namespace {

using namespace kestrin;

constexpr std::uint64_t kBase = 352000000000000;
constexpr int kUsersPerDevice = 100;
constexpr const char* kShared = "0999999999";  // held by three devices of every fleet

// Device i's user j has the phone "0" + i (5 digits) + j (4 digits); the shared phone is on devices 0, 1 and 2.
std::string phone_of(std::uint64_t device, int user) { return fmt::format("0{:05d}{:04d}", device, user); }

// The fleet's database with its users, made once per size.
Database& people_fleet(std::int64_t count) {
  static std::map<std::int64_t, std::unique_ptr<Database>> databases;
  auto& db = databases[count];
  if (db) return *db;
  db = open_db(bench::bench_folder() / ("people-" + std::to_string(count) + ".sqlite"));
  bench::register_fleet(*db, kBase, static_cast<std::uint64_t>(count));
  std::vector<DbParams> users;
  for (std::uint64_t device = 0; device < static_cast<std::uint64_t>(count); ++device) {
    const std::string imei = bench::fleet_imei(kBase, device);
    for (int user = 1; user <= kUsersPerDevice; ++user)
      users.push_back(
          {imei, std::int64_t{user}, device < 3 && user == 1 ? std::string(kShared) : phone_of(device, user)});
  }
  db->executemany("INSERT INTO device_users (imei, user_id, phone, whitelist) VALUES (?, ?, ?, 1)", users);
  return *db;
}

void BM_FindPhone(benchmark::State& state) {
  Database& db = people_fleet(state.range(0));
  for (auto _ : state) {
    const auto response = admin::handle_people_find(kShared, nlohmann::json::object(), db);
    if (response.at(std::string("people_") + kShared).size() != 3) state.SkipWithError("three devices expected");
  }
}

void BM_FindPhonePrefix(benchmark::State& state) {
  Database& db = people_fleet(state.range(0));
  const nlohmann::json prefix{{"prefix", true}};
  for (auto _ : state) {
    const auto response = admin::handle_people_find("0000", prefix, db);
    if (response.at("people_0000").size() != admin::kMaxPeopleRows) state.SkipWithError("a full answer expected");
  }
}

// One change of a user's phone, as people/{phone}/replace makes it on one device.
void BM_ChangeAPhone(benchmark::State& state) {
  Database& db = people_fleet(state.range(0));
  const std::string imei = bench::fleet_imei(kBase, 7);
  std::string phone = phone_of(7, 50);
  std::int64_t turn = 0;
  for (auto _ : state) {
    std::string next = fmt::format("08{:08d}", ++turn);
    users::replace_phone(db, imei, phone, next);
    phone = std::move(next);
  }
}

#define PEOPLE_BENCHMARK(name, unit) BENCHMARK(name)->Arg(1000)->Arg(10000)->Unit(benchmark::unit)
PEOPLE_BENCHMARK(BM_FindPhone, kMicrosecond);
PEOPLE_BENCHMARK(BM_FindPhonePrefix, kMillisecond);
PEOPLE_BENCHMARK(BM_ChangeAPhone, kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
