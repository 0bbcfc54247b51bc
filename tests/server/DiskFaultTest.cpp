// A disk that fails (an I/O error, a full disk) while a device is served: only that device's connection ends, with
// an ERROR line; nothing it began stays half-written; other devices go on; once the disk heals, the same device
// and the same frame succeed.
#include <sqlite3.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "common/Common.hpp"
#include "common/User.hpp"
#include "server/db/Schema.hpp"
#include "support/FakeDevice.hpp"
#include "support/LogCapture.hpp"
#include "support/StoredUsers.hpp"
#include "support/SyncCountingVfs.hpp"
#include "support/TestService.hpp"

namespace kestrin {
namespace {

using testing::FakeDevice;
using testing::LogCapture;
using testing::TestService;
using testing::users_of;
using testing::write_users;
using testing::WriteFault;

constexpr const char* kImei = "350000000000031";
constexpr const char* kOtherImei = "350000000000032";
constexpr const char* kPhone = "0501234567";

struct Fault {
  const char* label;
  int code;
};
const Fault kFaults[] = {{"IoError", SQLITE_IOERR_WRITE}, {"FullDisk", SQLITE_FULL}};

bool logged_error_containing(const LogCapture& log, const std::string& part) {
  return std::ranges::any_of(log.lines(), [&](const testing::LoggedLine& line) {
    return line.level == spdlog::level::err && line.text.find(part) != std::string::npos;
  });
}

class DiskFaultTest : public ::testing::TestWithParam<Fault> {
 protected:
  void SetUp() override {
    service.register_device(kImei, "gate");
    service.register_device(kOtherImei, "barrier");
    other = admitted(kOtherImei);
  }

  std::unique_ptr<FakeDevice> admitted(const std::string& imei) {
    auto device = std::make_unique<FakeDevice>(service.device_port(), imei);
    device->life_pulse();
    EXPECT_EQ(device->receive(), Bytes{0x00});
    return device;
  }

  void add_user(std::int64_t user_id, Actions action, Status status) {
    write_users(service.db(), kImei,
                "INSERT INTO device_users (imei, user_id, phone, action, status) VALUES (?1, ?2, ?3, ?4, ?5)",
                {user_id, std::string(kPhone), static_cast<std::int64_t>(action), static_cast<std::int64_t>(status)});
  }

  std::int64_t status_of(std::int64_t user_id) {
    return as_int(service.db().fetchone("SELECT status FROM " + users_of(kImei) + " WHERE user_id = ?",
                                        {user_id})->front());
  }

  std::string voltage() {
    return as_text(service.db().fetchone("SELECT voltage FROM devices WHERE IMEI = ?", {std::string(kImei)})->front());
  }

  // Sends the frame while the disk fails: the service ends this device's link and logs an ERROR naming it.
  void fails_under_fault(FakeDevice& device, const std::function<void()>& send) {
    LogCapture log;
    {
      WriteFault fault(GetParam().code);
      send();
      EXPECT_TRUE(device.wait_closed());
    }
    EXPECT_TRUE(logged_error_containing(log, std::string(kImei).append(" | ")));
  }

  // The other device, admitted before the fault, is still served.
  void other_device_served() {
    other->life_pulse();
    EXPECT_EQ(other->receive(), Bytes{0x00});
  }

  TestService service;
  std::unique_ptr<FakeDevice> other;
};

TEST_P(DiskFaultTest, LifePulse) {
  auto device = admitted(kImei);
  fails_under_fault(*device, [&] { device->life_pulse(11, 1); });
  EXPECT_EQ(voltage(), "12.5");
  other_device_served();
  FakeDevice again(service.device_port(), kImei);
  again.life_pulse(11, 1);
  EXPECT_EQ(again.receive(), Bytes{0x00});
  EXPECT_EQ(voltage(), "11.1");
}

TEST_P(DiskFaultTest, UserPush) {
  auto device = admitted(kImei);
  add_user(5, Actions::ADD, Status::NEW);
  fails_under_fault(*device, [&] { device->life_pulse(); });
  EXPECT_EQ(status_of(5), static_cast<std::int64_t>(Status::NEW));
  other_device_served();
  FakeDevice again(service.device_port(), kImei);
  again.life_pulse();
  const auto push = again.receive();
  ASSERT_TRUE(push.has_value());
  EXPECT_NE(*push, Bytes{0x00});
  EXPECT_EQ(status_of(5), static_cast<std::int64_t>(Status::SENT));
}

TEST_P(DiskFaultTest, EventBatch) {
  auto device = admitted(kImei);
  // Two records just pushed, and the batch of events confirming both: code, ten phone characters, YYMMDDhhmmss.
  add_user(5, Actions::ADD, Status::SENT);
  add_user(6, Actions::ADD, Status::SENT);
  write_users(service.db(), kImei, "UPDATE device_users SET phone = '0501234568' WHERE imei = ?1 AND user_id = 6");
  const std::string batch = "04" + std::string(kPhone) + "230501120000" "04" "0501234568" "230501120001";
  fails_under_fault(*device, [&] { device->send_hex(0x01, batch); });
  EXPECT_EQ(status_of(5), static_cast<std::int64_t>(Status::SENT));
  EXPECT_EQ(status_of(6), static_cast<std::int64_t>(Status::SENT));
  other_device_served();
  FakeDevice again(service.device_port(), kImei);
  again.send_hex(0x01, batch);
  EXPECT_EQ(again.receive(), Bytes{0x00});
  EXPECT_EQ(status_of(5), static_cast<std::int64_t>(Status::DONE));
  EXPECT_EQ(status_of(6), static_cast<std::int64_t>(Status::DONE));
}

INSTANTIATE_TEST_SUITE_P(Faults, DiskFaultTest, ::testing::ValuesIn(kFaults),
                         [](const auto& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace kestrin
