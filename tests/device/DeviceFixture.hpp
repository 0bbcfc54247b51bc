// A registered device with a fresh database (of the engine the tests run on) and event log, driven frame by frame
// through TRAVIK.
#pragma once
#include <fstream>
#include <iterator>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/Csv.hpp"
#include "common/DeviceFrame.hpp"
#include "common/Locations.hpp"
#include "common/User.hpp"
#include "server/db/Schema.hpp"
#include "server/link/TRAVIK.hpp"
#include "server/device/UserPush.hpp"
#include "server/users/DeviceUserReports.hpp"
#include "support/FreshDatabase.hpp"
#include "support/StoredUsers.hpp"

namespace kestrin::testing {

// The voltage field of the LifePulses the tests send.
inline constexpr const char* kVoltage = "0c0005";

class DeviceFixture : public ::testing::Test {
 protected:
  static constexpr const char* kImei = "350000000000001";

  void SetUp() override {
    db = open_db(database.setting());
    db->execute("INSERT INTO devices (IMEI, name) VALUES (?, ?)", {std::string(kImei), std::string("gate")});
    std::filesystem::remove(event_log_path(kImei));
    device = std::make_unique<TRAVIK>(kImei, TRAVIK::get_row_id(kImei, *db), *db, state, [this] { return now; });
  }

  void TearDown() override {
    device.reset();
    db.reset();
  }

  // The reply body to one frame of this device (empty: nothing sent), processed to its end on a loop of its own.
  Bytes process(std::uint8_t mode, const std::string& payload_hex = "") {
    const Bytes frame = device_frame_hex(kImei, mode, payload_hex);
    asio::io_context loop;
    auto reply = asio::co_spawn(loop, device->data_processing(frame), asio::use_future);
    loop.run();
    return reply.get();
  }

  // The user push step of a LifePulse, run on its own against the table as it is now.
  Bytes push_pending() { return push_pending_users(*device, device->users_changes.load()); }

  void add_user(const UserRecord& user) { store_user(*db, kImei, user); }

  // The device's users, by row_id.
  std::vector<UserRecord> users() {
    std::vector<UserRecord> out;
    for (const auto& row : db->fetchall("SELECT * FROM " + users_of(kImei) + " ORDER BY row_id")) {
      UserRecord u;
      u.row_id = as_int(row[0]);
      u.user_id = as_int(row[1]);
      u.phone = as_text(row[2]);
      u.user_type = as_int(row[3]);
      u.daily_attempts = as_int(row[4]);
      u.left_attempts = as_int(row[5]);
      u.whitelist = as_int(row[6]);
      u.note_1 = as_text(row[7]);
      u.note_2 = as_text(row[8]);
      u.temp_access_from = as_text(row[9]);
      u.temp_access_to = as_text(row[10]);
      u.working_days = as_text(row[11]);
      u.working_hours = as_text(row[12]);
      u.action = as_int(row[13]);
      u.status = as_int(row[14]);
      out.push_back(u);
    }
    return out;
  }

  // Rows of the device's event log (none when the file does not exist).
  std::vector<csv::Row> event_log() {
    std::ifstream in(event_log_path(kImei), std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return csv::parse(text);
  }

  // Takes every message waiting in "GUI", oldest first.
  std::vector<DeviceMessage> gui_messages() {
    std::vector<DeviceMessage> out;
    while (state.messenger.has_message("GUI")) out.push_back(std::get<DeviceMessage>(*state.messenger.pop_left("GUI")));
    return out;
  }

  Clock::time_point now = Clock::now();
  FreshDatabase database{test_engine(), "device-test"};
  std::unique_ptr<Database> db;
  ServiceState state;  // this test's own queues, operators and alerts
  std::unique_ptr<TRAVIK> device;
};

}  // namespace kestrin::testing
