// Cost of one LifePulse on a real SQLite file: one device holding 999 users with nothing pending, and a fleet of
// devices without users taking turns, as the service sees them (no network).
#include <benchmark/benchmark.h>

#include <ctime>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "common/DeviceFrame.hpp"
#include "BenchMain.hpp"
#include "common/Locations.hpp"
#include "LoadBenchDb.hpp"
#include "server/db/Schema.hpp"
#include "server/link/TRAVIK.hpp"
#include "server/device/UserPush.hpp"

namespace kestrin {
namespace {


// Monday 2024-01-01 12:00 local: every commercial user is on duty, every temporary window is open.
Clock::time_point monday_noon() {
  std::tm local{};
  local.tm_year = 124;
  local.tm_mday = 1;
  local.tm_hour = 12;
  local.tm_isdst = -1;
  return Clock::from_time_t(std::mktime(&local));
}

// The device's 999 users, all DONE. Mixed: one of each three users is normal, commercial (whitelisted, on duty) or temporary
// (on the device, window open); otherwise all are normal.
std::vector<DbParams> full_user_list(const std::string& imei, bool mixed) {
  std::vector<DbParams> rows;
  for (std::int64_t id = 1; id <= 999; ++id) {
    const std::int64_t type = mixed ? id % 3 : 0;
    rows.push_back({id, fmt::format("{:010d}", 500000000 + id), type, std::int64_t{5}, std::int64_t{5},
                    std::int64_t{1}, std::string(type == 1 ? "2024-01-01 00:00" : ""),
                    std::string(type == 1 ? "2099-12-31 23:59" : ""), std::string(type == 2 ? "1;2;3;4;5" : ""),
                    std::string(type == 2 ? "08:00;20:00" : ""), imei});
  }
  return rows;
}

class BenchDevice {
 public:
  BenchDevice(const std::string& imei, bool mixed) {
    const auto path = locations().PROGRAM_DATA_DIR / ("LifePulseBench-" + imei + ".sqlite");
    std::filesystem::remove(path);
    db_ = open_db(path);
    db_->execute("INSERT INTO devices (IMEI, name) VALUES (?, ?)", {imei, std::string("bench")});
    db_->executemany("INSERT INTO device_users (user_id, phone, user_type, daily_attempts, left_attempts, whitelist,"
                     " temp_access_from, temp_access_to, working_days, working_hours, imei)"
                     " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                     full_user_list(imei, mixed));
    state_.messenger.register_(imei);
    device_ =
        std::make_unique<TRAVIK>(imei, TRAVIK::get_row_id(imei, *db_), *db_, state_, [] { return monday_noon(); });
  }

  TRAVIK& device() { return *device_; }

 private:
  std::unique_ptr<Database> db_;
  ServiceState state_;
  std::unique_ptr<TRAVIK> device_;
};

// One frame processed to its end on the bench's own loop.
Bytes processed(TRAVIK& device, const Bytes& frame) {
  static asio::io_context loop;
  Bytes reply;
  asio::co_spawn(loop, device.data_processing(frame), [&](std::exception_ptr failure, Bytes result) {
    if (failure) std::rethrow_exception(failure);
    reply = std::move(result);
  });
  loop.restart();
  loop.run();
  return reply;
}

// Argument 0: all users normal; 1: the mixed list.
TRAVIK& bench_device(const benchmark::State& state) {
  static BenchDevice normal("350000000000998", false);
  static BenchDevice mixed("350000000000999", true);
  return (state.range(0) != 0 ? mixed : normal).device();
}

// The whole LifePulse: voltage update, upload check, SENT reset, command check, schedule rules, selection, reply.
void BM_LifePulse(benchmark::State& state) {
  TRAVIK& device = bench_device(state);
  const Bytes frame = device_frame_hex(device.IMEI, 0x00, "0c0005");
  for (auto _ : state) {
    const Bytes reply = processed(device, frame);
    if (reply != Bytes{0x00}) state.SkipWithError("a LifePulse with nothing pending got more than the plain reply");
    benchmark::DoNotOptimize(reply);
  }
}
BENCHMARK(BM_LifePulse)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// The user push step alone, as after a change to the users table (nothing learned by earlier LifePulses): the
// scheduled-users check, the five schedule rules and the selection, finding nothing due.
void BM_PushUsersNothingDue(benchmark::State& state) {
  TRAVIK& device = bench_device(state);
  for (auto _ : state) {
    device.users_seen = {};
    benchmark::DoNotOptimize(push_pending_users(device, device.users_changes.load()));
  }
}
BENCHMARK(BM_PushUsersNothingDue)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// A fleet of devices without users, registered in one database, each with its TRAVIK.
class BenchFleet {
 public:
  explicit BenchFleet(std::uint64_t count) {
    const auto path = locations().PROGRAM_DATA_DIR / fmt::format("LifePulseBench-fleet-{}.sqlite", count);
    std::filesystem::remove(path);
    db_ = open_db(path);
    bench::register_fleet(*db_, kBase, count);
    for (std::uint64_t i = 0; i < count; ++i) {
      const std::string imei = bench::fleet_imei(kBase, i);
      state_.messenger.register_(imei);
      devices_.push_back(std::make_unique<TRAVIK>(imei, TRAVIK::get_row_id(imei, *db_), *db_, state_,
                                                  [] { return monday_noon(); }));
      frames_.push_back(device_frame_hex(imei, 0x00, "0c0005"));
    }
  }

  std::size_t size() const { return devices_.size(); }
  Bytes pulse(std::size_t index) { return processed(*devices_[index], frames_[index]); }

 private:
  static constexpr std::uint64_t kBase = 351000000000000;
  std::unique_ptr<Database> db_;
  ServiceState state_;
  std::vector<std::unique_ptr<TRAVIK>> devices_;
  std::vector<Bytes> frames_;
};

// LifePulses of a fleet in turn, so that no device's statements are still prepared from its last turn.
void BM_FleetLifePulse(benchmark::State& state) {
  static std::map<std::int64_t, std::unique_ptr<BenchFleet>> fleets;
  auto& fleet = fleets[state.range(0)];
  if (!fleet) fleet = std::make_unique<BenchFleet>(static_cast<std::uint64_t>(state.range(0)));
  std::size_t next = 0;
  for (auto _ : state) {
    const Bytes reply = fleet->pulse(next);
    if (reply != Bytes{0x00}) state.SkipWithError("a LifePulse with nothing pending got more than the plain reply");
    next = (next + 1) % fleet->size();
  }
}
BENCHMARK(BM_FleetLifePulse)->Arg(1000)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace kestrin

int main(int argc, char** argv) { return kestrin::bench::run_in_own_folder(argc, argv); }
