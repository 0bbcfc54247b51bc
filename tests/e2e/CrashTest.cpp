// The service killed with SIGKILL while a fleet pulses and an operator writes through kestrinctl: after each crash
// the database is whole, every change the operator was told was made is there, and every pending user change
// still reaches the devices once the service is back.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <optional>
#include <random>
#include <thread>

#include "common/UsersFile.hpp"
#include "server/db/SQLiteConn.hpp"
#include "support/E2eProcess.hpp"
#include "support/E2eService.hpp"
#include "support/Wait.hpp"

namespace kestrin::e2e {
namespace {

using nlohmann::json;

constexpr int kFleet = 200;
constexpr int kRounds = 3;
constexpr std::int64_t kFleetBase = 350000000100000;
constexpr std::int64_t kExtraBase = 350000000200000;  // devices registered during the run, not simulated

std::string imei_of(std::int64_t number) { return std::to_string(number); }

// One operator change and what it must leave in the database.
struct Write {
  std::vector<std::string> args;
  std::string device;                                       // the device whose rows it changes
  std::vector<std::pair<std::int64_t, std::string>> users;  // (user ID, phone) it stores; empty for a new device
};

std::string phone_of(int round, int index, int user) {
  char text[11];
  std::snprintf(text, sizeof text, "%02d%04d%04d", round, index, user);
  return text;
}

// The writes of one round, each on a device of its own: new devices, user additions and imports in turn.
std::vector<Write> writes_of_round(int round, const std::filesystem::path& folder) {
  std::vector<Write> writes;
  for (int i = 0; i < kFleet / kRounds; ++i) {
    const int index = round * (kFleet / kRounds) + i;
    const std::string fleet_device = imei_of(kFleetBase + index);
    if (i % 3 == 0) {
      const std::string device = imei_of(kExtraBase + index);
      writes.push_back({{"devices", "add", device, "crash " + std::to_string(index)}, device, {}});
    } else if (i % 3 == 1) {
      const std::string phone = phone_of(round, index, 1);
      writes.push_back({{"users", "add", fleet_device, "--user-id", "7", "--phone", phone}, fleet_device, {{7, phone}}});
    } else {
      json rows = json::array();
      std::vector<std::pair<std::int64_t, std::string>> users;
      for (int user = 1; user <= 3; ++user) {
        users.emplace_back(user, phone_of(round, index, user));
        rows.push_back({0, user, users.back().second, 0, 5, 5, 1, "imported, \"crash\"", "", "", "", "", "", 1, 1});
      }
      const auto file = folder / ("import-" + std::to_string(index) + ".txt");
      users_file::write(file, rows);
      writes.push_back({{"users", "import", fleet_device, file.string()}, fleet_device, users});
    }
  }
  return writes;
}

// The operator's writes, one after another, until one fails (the service is gone).
class WriteStream {
 public:
  WriteStream(E2eService& service, std::vector<Write> writes) : service_(service), writes_(std::move(writes)) {
    thread_ = std::thread([this] { run(); });
  }
  ~WriteStream() {
    if (thread_.joinable()) thread_.join();
  }

  std::size_t succeeded() {
    std::lock_guard lock(mutex_);
    return succeeded_.size();
  }
  // Waits for the stream to end; the writes that returned success.
  std::vector<Write> finish() {
    if (thread_.joinable()) thread_.join();
    return succeeded_;
  }
  // After finish(): the write that was in flight at the crash, if any.
  std::optional<Write> in_flight() const { return failed_; }

 private:
  void run() {
    for (const auto& write : writes_) {
      if (service_.kestrinctl(write.args).status != 0) {
        failed_ = write;
        return;
      }
      std::lock_guard lock(mutex_);
      succeeded_.push_back(write);
    }
  }

  E2eService& service_;
  std::vector<Write> writes_;
  std::mutex mutex_;
  std::vector<Write> succeeded_;
  std::optional<Write> failed_;
  std::thread thread_;
};

bool device_registered(Database& db, const std::string& imei) {
  return db.fetchone("SELECT 1 FROM devices WHERE IMEI = ?", {imei}).has_value();
}

std::optional<std::string> phone_stored(Database& db, const std::string& imei, std::int64_t user_id) {
  const auto row = db.fetchone("SELECT phone FROM device_users WHERE imei = ? AND user_id = ?", {imei, user_id});
  if (!row) return std::nullopt;
  return as_text(row->at(0));
}

std::int64_t rows_not_done(Database& db, const std::string& imei) {
  return as_int(db.fetchone("SELECT COUNT(*) FROM device_users WHERE imei = ? AND status != 0", {imei})->at(0));
}

unsigned seed_of_run() {
  if (const char* seed = std::getenv("KESTRIN_CRASH_SEED")) return static_cast<unsigned>(std::strtoul(seed, nullptr, 10));
  return std::random_device{}();
}

class CrashTest : public ::testing::Test {
 protected:
  void TearDown() override {
    if (devsim) devsim->terminate();
    if (HasFailure()) ADD_FAILURE() << "seed " << seed << "\nservice output:\n" << service.log();
  }

  // Every write that returned success is in the database, which is whole.
  void expect_confirmed_writes_kept(const std::vector<Write>& confirmed) {
    SQLiteConnClass db(service.database());
    EXPECT_EQ(db.fetchone("PRAGMA integrity_check"), (DbRow{std::string("ok")}));
    for (const auto& write : confirmed) {
      ASSERT_TRUE(device_registered(db, write.device)) << write.device;
      for (const auto& [user_id, phone] : write.users)
        EXPECT_EQ(phone_stored(db, write.device, user_id), phone) << write.device << " user " << user_id;
    }
  }

  // After the restart, the simulated devices take every user that was confirmed or in flight.
  void expect_users_reach_the_devices(const std::vector<Write>& writes) {
    SQLiteConnClass db(service.database());
    const bool all_done = testing::wait_until(
        [&] {
          for (const auto& write : writes)
            if (!write.users.empty() && rows_not_done(db, write.device) > 0) return false;
          return true;
        },
        std::chrono::seconds(180));
    EXPECT_TRUE(all_done);
  }

  unsigned seed = seed_of_run();
  E2eService service;
  std::unique_ptr<E2eProcess> devsim;
};

TEST_F(CrashTest, KilledUnderLoadLosesNoConfirmedChange) {
  std::cout << "crash seed " << seed << " (set KESTRIN_CRASH_SEED to repeat)" << std::endl;
  RecordProperty("seed", std::to_string(seed));
  std::mt19937 random(seed);
  devsim = std::make_unique<E2eProcess>(
      bin_dir() / "kestrin-devsim",
      std::vector<std::string>{"--port", std::to_string(service.device_port()), "--count", std::to_string(kFleet),
                               "--base-imei", imei_of(kFleetBase), "--interval", "1", "--register", "-q"},
      service.admin_env(), service.folder() / "devsim.out");
  // The service creates a table per registered device every millisecond or so: a reader in another process can
  // see the schema change under it more often than SQLite retries, which is only a reason to look again.
  ASSERT_TRUE(testing::wait_until(
      [&] {
        try {
          SQLiteConnClass db(service.database());
          return as_int(db.fetchone("SELECT COUNT(*) FROM devices WHERE connection = 1")->at(0)) == kFleet;
        } catch (const DatabaseError&) {
          return false;
        }
      },
      std::chrono::seconds(180)))
      << devsim->output();

  for (int round = 0; round < kRounds; ++round) {
    const std::size_t kill_after = std::uniform_int_distribution<std::size_t>(3, kFleet / kRounds - 5)(random);
    std::cout << "round " << round << ": SIGKILL after " << kill_after << " confirmed writes" << std::endl;
    WriteStream stream(service, writes_of_round(round, service.folder()));
    ASSERT_TRUE(testing::wait_until([&] { return stream.succeeded() >= kill_after; }, std::chrono::seconds(300)));
    EXPECT_EQ(service.kill(), 128 + SIGKILL);
    std::vector<Write> confirmed = stream.finish();
    expect_confirmed_writes_kept(confirmed);
    service.start();
    if (const auto lost = stream.in_flight()) confirmed.push_back(*lost);
    expect_users_reach_the_devices(confirmed);
  }
}

}  // namespace
}  // namespace kestrin::e2e
