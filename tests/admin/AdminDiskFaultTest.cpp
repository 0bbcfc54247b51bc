// An admin write while the disk fails (an I/O error, a full disk): that request is not served, nothing of it stays
// in the database, and once the disk heals the same listener serves the same request.
#include <sqlite3.h>

#include <algorithm>
#include <stop_token>
#include <thread>

#include "admin/AdminFixture.hpp"
#include "common/ipc/Client.hpp"
#include "common/ipc/Errors.hpp"
#include "server/admin/IPC_server.hpp"
#include "support/E2eProcess.hpp"
#include "support/LogCapture.hpp"
#include "support/SyncCountingVfs.hpp"
#include "support/Wait.hpp"

namespace kestrin::testing {
namespace {

using namespace std::chrono_literals;

// One kind of disk failure: the SQLite result code handed to WriteFault, and the label that names
// the test instance, which gtest requires to be unique and free of spaces.
struct Fault {
  const char* label;
  int code;
};
const Fault kFaults[] = {{"IoError", SQLITE_IOERR_WRITE}, {"FullDisk", SQLITE_FULL}};

class AdminDiskFault : public AdminFixture, public ::testing::WithParamInterface<Fault> {
 protected:
  // The device is registered through the router before the listener's thread starts. The last step
  // waits until the listener answers, so that a test's fault meets a listener already running.
  void SetUp() override {
    AdminFixture::SetUp();
    imei = register_device();
    channel = std::jthread([this](std::stop_token stop) { run_gui_IPC(key, *db, state, port, 10ms, stop); });
    served_after_heal({{"path", "devices"}});
  }
  // The thread uses `*db`, so it has to be joined before the base class resets the database.
  void TearDown() override {
    channel.request_stop();
    channel.join();
    AdminFixture::TearDown();
  }

  json request(const json& mapping) { return ipc::request(port, key, mapping, 30s); }

  // Under the fault the request is not served: its answer says what went wrong, or, when even the flush after it
  // fails, it gets none.
  void fails_under_fault(const json& mapping) {
    // The fault object lives to the end of this function, so the request is sent and its answer
    // read within that time.
    WriteFault fault(GetParam().code);
    try {
      const json answer = request(mapping);
      // An answer without `info_msg` yields an empty string and fails here, so a request served
      // normally under the fault is noticed.
      EXPECT_TRUE(answer.value("info_msg", "").starts_with("Неправильний запит: ")) << answer.dump();
    } catch (const ipc::ConnectionLost&) {
    }
  }

  // Once the disk heals, the listener answers the same request.
  json served_after_heal(const json& mapping) {
    // Only a refused connection is tried again; another error leaves the function and fails the
    // test. Without an answer the response stays null.
    json response;
    EXPECT_TRUE(wait_until([&] {
      try {
        response = request(mapping);
        return true;
      } catch (const ipc::ConnectionRefused&) {
        return false;  // the listener is being restarted
      }
    }));
    return response;
  }

  std::string imei;
  unsigned short port = e2e::free_port();
  std::jthread channel;
};

TEST_P(AdminDiskFault, DeviceRegistration) {
  const std::string other = fresh_imei();
  const json create{{"path", "devices/" + other + "/create"}, {"name", "north"}};
  fails_under_fault(create);
  // Asked of the router directly, past the listener: only the device from SetUp is there.
  EXPECT_EQ(ask({{"path", "devices"}})["deviceList"].size(), 1u);
  const json response = served_after_heal(create);
  ASSERT_TRUE(response.contains("deviceList")) << response.dump();
  EXPECT_EQ(response["deviceList"].size(), 2u);
  EXPECT_TRUE(users_of(other).empty());
}

// A list of one user is to be replaced by three. After the failed import the old user is still
// there alone, with index 2 of the row holding the phone; after the healed one there are three.
TEST_P(AdminDiskFault, ImportReplacesAllOrNothing) {
  ASSERT_TRUE(ask({{"path", "devices/" + imei + "/import_users"}, {"users", {user(1, "0501111111")}}})
                  .contains("users_" + imei));
  const json import{{"path", "devices/" + imei + "/import_users"},
                    {"users", {user(2, "0502222222"), user(3, "0503333333"), user(4, "0504444444")}}};
  fails_under_fault(import);
  const json kept = users_of(imei);
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0][2], "0501111111");
  EXPECT_TRUE(served_after_heal(import).contains("users_" + imei));
  EXPECT_EQ(users_of(imei).size(), 3u);
}

// The failed request leaves neither a queued message nor a row in either command table. The healed
// one leaves exactly one message, carrying the row_id of the stored command.
TEST_P(AdminDiskFault, ACommandIsQueuedOnlyOnceStored) {
  const json send{{"path", "devices/" + imei + "/send_command"}, {"command", "09"}};
  fails_under_fault(send);
  EXPECT_FALSE(state.messenger.has_message(imei));
  EXPECT_EQ(db->fetchone("SELECT COUNT(*) FROM admin_commands"), (DbRow{std::int64_t{0}}));
  EXPECT_EQ(db->fetchone("SELECT COUNT(*) FROM admin_command_details"), (DbRow{std::int64_t{0}}));
  EXPECT_TRUE(served_after_heal(send).contains("status_msg"));
  const auto queued = state.messenger.pop_left(imei);
  ASSERT_TRUE(queued.has_value());
  EXPECT_EQ(std::get<Command>(*queued).row_id, as_int(db->fetchone("SELECT row_id FROM admin_commands")->front()));
  EXPECT_FALSE(state.messenger.has_message(imei));
}

// The queue and the table must agree: when the cancel cannot be stored, the status stays 0 and the
// command stays queued. Only the repeated cancel takes it off the queue.
TEST_P(AdminDiskFault, ACancelThatCannotBeStoredLeavesTheCommandQueued) {
  ask({{"path", "devices/" + imei + "/send_command"}, {"command", "09"}});
  const std::string id = std::to_string(as_int(db->fetchone("SELECT row_id FROM admin_commands")->front()));
  const json cancel{{"path", "devices/" + imei + "/commands/" + id + "/cancel"}};
  fails_under_fault(cancel);
  EXPECT_TRUE(state.messenger.has_message(imei));
  EXPECT_EQ(db->fetchone("SELECT status FROM admin_commands"), (DbRow{std::int64_t{0}}));
  EXPECT_TRUE(served_after_heal(cancel).contains("status_msg"));
  EXPECT_FALSE(state.messenger.has_message(imei));
}

// The label ends the test's name, as in `Faults/AdminDiskFault.DeviceRegistration/IoError`.
INSTANTIATE_TEST_SUITE_P(Faults, AdminDiskFault, ::testing::ValuesIn(kFaults),
                         [](const auto& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace kestrin::testing
