// LifePulse status updates of the connections served in one turn of the loop, committed together: each reply only
// after its commit and before the rest of the LifePulse, a failed group commit ending every connection of the
// group, no online flag left behind by a connection cancelled at stop, the database lock free while updates wait.
// The loop is held inside a chosen statement (the statement observer runs on the thread that ran it) while other
// devices send, so that their frames are read in one turn once it is released.
#include <sqlite3.h>

#include <algorithm>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "common/Common.hpp"
#include "common/User.hpp"
#include "server/db/Schema.hpp"
#include "server/users/UsersTable.hpp"
#include "support/StoredUsers.hpp"
#include "server/db/StatusBatch.hpp"
#include "support/FakeDevice.hpp"
#include "support/LogCapture.hpp"
#include "support/SyncCountingVfs.hpp"
#include "support/TestService.hpp"

namespace kestrin {
namespace {

using namespace std::chrono_literals;
using testing::FakeDevice;
using testing::LogCapture;
using testing::TestService;
using testing::WriteFault;
using testing::write_users;

constexpr const char* kFirst = "350000000000041";
constexpr const char* kSecond = "350000000000042";
constexpr const char* kHolder = "350000000000043";
constexpr const char* kBystander = "350000000000044";

bool is_status_update(std::string_view sql) { return sql == StatusBatch::kStatusUpdate; }

// Holds the loop thread in the first statement that `where` picks until released; every statement seen after
// the hold goes to `then` (on the thread that ran it). The state is shared with the observer, which may still be
// running when the hold is gone.
class LoopHold {
 public:
  LoopHold(Database& db, std::function<bool(std::string_view)> where,
           std::function<void(std::string_view)> then = {})
      : db_(db), state_(std::make_shared<State>()) {
    state_->where = std::move(where);
    state_->then = std::move(then);
    state_->released = state_->release.get_future().share();
    db.observe_statements([state = state_](std::string_view sql) {
      if (!state->holding && state->where(sql)) {
        state->holding = true;
        state->held.set_value();
        state->released.wait();
      } else if (state->holding && state->then) {
        state->then(sql);
      }
    });
  }
  ~LoopHold() {
    release();
    db_.observe_statements(nullptr);
  }

  bool held() { return state_->held.get_future().wait_for(20s) == std::future_status::ready; }
  void release() {
    if (!std::exchange(released_, true)) state_->release.set_value();
  }

 private:
  struct State {
    std::function<bool(std::string_view)> where;
    std::function<void(std::string_view)> then;
    std::atomic<bool> holding{false};
    std::promise<void> held;
    std::promise<void> release;
    std::shared_future<void> released;
  };
  Database& db_;
  std::shared_ptr<State> state_;
  bool released_ = false;
};

class StatusGroupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* imei : {kFirst, kSecond, kHolder, kBystander}) service.register_device(imei);
    first = admitted(kFirst);
    second = admitted(kSecond);
    holder = admitted(kHolder);
  }

  std::unique_ptr<FakeDevice> admitted(const std::string& imei) {
    auto device = std::make_unique<FakeDevice>(service.device_port(), imei);
    device->life_pulse();
    EXPECT_EQ(device->receive(), Bytes{0x00});
    return device;
  }

  // The holder's LifePulse holds the loop just after its own status commit.
  void hold_in_holders_commit(LoopHold& hold) {
    holder->life_pulse();
    ASSERT_TRUE(hold.held());
  }

  DbRow row(const std::string& imei) {
    return *service.db().fetchone("SELECT connection, voltage FROM devices WHERE IMEI = ?", {imei});
  }

  TestService service;
  std::unique_ptr<FakeDevice> first, second, holder;
};

TEST_F(StatusGroupTest, LifePulsesOfOneTurnAreCommittedTogether) {
  const auto& devices_changes = service.db().change_counter("devices");
  std::vector<std::uint64_t> seen_at_status;  // the devices counter when each status commit was reported
  LoopHold hold(service.db(), is_status_update, [&](std::string_view sql) {
    if (is_status_update(sql)) seen_at_status.push_back(devices_changes.load());
  });
  hold_in_holders_commit(hold);
  const std::uint64_t before = devices_changes.load();
  first->life_pulse(12, 7);
  second->life_pulse(13, 1);
  hold.release();
  EXPECT_EQ(first->receive(), Bytes{0x00});
  EXPECT_EQ(second->receive(), Bytes{0x00});
  EXPECT_EQ(holder->receive(), Bytes{0x00});
  EXPECT_EQ(row(kFirst), (DbRow{std::int64_t{1}, std::string("12.7")}));
  EXPECT_EQ(row(kSecond), (DbRow{std::int64_t{1}, std::string("13.1")}));
  // One bump per row changed, as when each LifePulse committed on its own; both already counted when the first
  // was reported: one commit.
  EXPECT_EQ(devices_changes.load(), before + 2);
  EXPECT_EQ(seen_at_status, (std::vector<std::uint64_t>{before + 2, before + 2}));
}

TEST_F(StatusGroupTest, StepsAfterTheStatusUpdateRunOnceTheGroupIsCommitted) {
  write_users(service.db(), kFirst,
              "INSERT INTO device_users (imei, user_id, phone, action, status) VALUES (?1, 5, ?2, ?3, ?4)",
              {std::string("0501234567"), static_cast<std::int64_t>(Actions::ADD),
               static_cast<std::int64_t>(Status::NEW)});
  std::vector<std::string> statements;  // on the loop thread, in order
  LoopHold hold(service.db(), is_status_update, [&](std::string_view sql) { statements.emplace_back(sql); });
  hold_in_holders_commit(hold);
  first->life_pulse();
  second->life_pulse();
  hold.release();
  const auto push = first->receive();
  ASSERT_TRUE(push.has_value());
  EXPECT_NE(*push, Bytes{0x00});
  EXPECT_EQ(second->receive(), Bytes{0x00});
  EXPECT_EQ(holder->receive(), Bytes{0x00});
  const auto users_statement = std::ranges::find_if(
      statements, [](const std::string& sql) { return sql.find(users::kTable) != std::string::npos; });
  ASSERT_NE(users_statement, statements.end());
  EXPECT_EQ(std::count_if(statements.begin(), users_statement, [](const auto& sql) { return is_status_update(sql); }),
            2);
}

struct Fault {
  const char* label;
  int code;
};
const Fault kFaults[] = {{"IoError", SQLITE_IOERR_WRITE}, {"FullDisk", SQLITE_FULL}};

class FailedGroupTest : public StatusGroupTest, public ::testing::WithParamInterface<Fault> {};

bool logged_error_of(const LogCapture& log, const std::string& imei) {
  return std::ranges::any_of(log.lines(), [&](const testing::LoggedLine& line) {
    return line.level == spdlog::level::err && line.text.starts_with(imei + " | ");
  });
}

TEST_P(FailedGroupTest, EndsEveryConnectionOfTheGroupAndStoresNothing) {
  auto bystander = admitted(kBystander);
  // Taken as in flight at the next LifePulse, which fails first.
  service.state().messenger.append(kFirst, Command{"09"});
  {
    LogCapture log;
    LoopHold hold(service.db(), is_status_update);
    hold_in_holders_commit(hold);
    WriteFault fault(GetParam().code);
    first->life_pulse(11, 1);
    second->life_pulse(11, 2);
    hold.release();
    EXPECT_EQ(first->receive(), std::nullopt);  // closed, never answered
    EXPECT_EQ(second->receive(), std::nullopt);
    EXPECT_TRUE(logged_error_of(log, kFirst));
    EXPECT_TRUE(logged_error_of(log, kSecond));
  }
  EXPECT_EQ(as_text(row(kFirst)[1]), "12.5");
  EXPECT_EQ(as_text(row(kSecond)[1]), "12.5");
  // Still queued: nothing half-done.
  EXPECT_EQ(std::get<Command>(*service.state().messenger.pop_left(kFirst)).command, "09");
  bystander->life_pulse(12, 9);
  EXPECT_EQ(bystander->receive(), Bytes{0x00});

  // The next group, once the disk is back, is stored whole.
  FakeDevice first_again(service.device_port(), kFirst), second_again(service.device_port(), kSecond);
  first_again.life_pulse();
  second_again.life_pulse();
  EXPECT_EQ(first_again.receive(), Bytes{0x00});
  EXPECT_EQ(second_again.receive(), Bytes{0x00});
  LoopHold hold(service.db(), is_status_update);
  bystander->life_pulse();
  ASSERT_TRUE(hold.held());
  first_again.life_pulse(11, 1);
  second_again.life_pulse(11, 2);
  hold.release();
  EXPECT_EQ(first_again.receive(), Bytes{0x00});
  EXPECT_EQ(second_again.receive(), Bytes{0x00});
  EXPECT_EQ(row(kFirst), (DbRow{std::int64_t{1}, std::string("11.1")}));
  EXPECT_EQ(row(kSecond), (DbRow{std::int64_t{1}, std::string("11.2")}));
}

INSTANTIATE_TEST_SUITE_P(Faults, FailedGroupTest, ::testing::ValuesIn(kFaults),
                         [](const auto& info) { return std::string(info.param.label); });

bool is_balance_update(std::string_view sql) { return sql.starts_with("UPDATE devices SET balance"); }

// A balance report runs a statement of its own; sent in the same turn as a LifePulse (the loop reads them in the
// order they came), it runs before or after the LifePulse's update has joined the group.
void send_balance(FakeDevice& reporting) { reporting.send_hex(0x02, "1234"); }

TEST_F(StatusGroupTest, DatabaseLockIsFreeWhileUpdatesWaitForTheGroup) {
  const auto& devices_changes = service.db().change_counter("devices");
  LoopHold hold_in_commit(service.db(), is_status_update);
  hold_in_holders_commit(hold_in_commit);
  first->life_pulse(12, 9);
  send_balance(*second);
  {
    LoopHold hold_in_balance(service.db(), is_balance_update);
    const std::uint64_t before = devices_changes.load();
    hold_in_commit.release();
    ASSERT_TRUE(hold_in_balance.held());
    // As the admin thread would, while the first device's update waits in the open group.
    EXPECT_EQ(service.db().execute("UPDATE devices SET name = 'gate' WHERE IMEI = ?", {std::string(kFirst)}), 1);
    EXPECT_EQ(devices_changes.load(), before + 2);  // the balance and the name; the LifePulse not yet
  }
  EXPECT_EQ(first->receive(), Bytes{0x00});
  EXPECT_EQ(second->receive(), Bytes{0x00});
  EXPECT_EQ(as_text(row(kFirst)[1]), "12.9");
}

TEST_F(StatusGroupTest, StopWhileAnUpdateWaitsLeavesEveryDeviceOffline) {
  LoopHold hold(service.db(), is_status_update, [&](std::string_view sql) {
    if (is_balance_update(sql)) service.request_stop();  // on the loop thread, before the update joins the group
  });
  hold_in_holders_commit(hold);
  LogCapture log;
  send_balance(*second);
  first->life_pulse(12, 9);
  hold.release();
  EXPECT_TRUE(first->wait_closed());
  service.stop();
  EXPECT_EQ(service.exit_status(), 0);
  for (const char* imei : {kFirst, kSecond, kHolder}) EXPECT_EQ(as_int(row(imei)[0]), 0) << imei;
  EXPECT_EQ(log.lines().back().text, "Stopped");
}

}  // namespace
}  // namespace kestrin
