// The service over real loopback sockets: admission, the frame loop, LifePulse, common replies, ends of connections.

#include <algorithm>
#include <atomic>
#include <random>
#include <thread>

#include <gtest/gtest.h>

#include "common/DeviceFrame.hpp"
#include "common/Time.hpp"
#include "server/db/Schema.hpp"
#include "support/FakeDevice.hpp"
#include "support/LogCapture.hpp"
#include "support/SyncCountingVfs.hpp"
#include "support/TestEngine.hpp"
#include "support/TestService.hpp"
#include "support/Wait.hpp"

namespace kestrin {
namespace {

using namespace std::chrono_literals;
using testing::FakeDevice;
using testing::FreshDatabase;
using testing::LogCapture;
using testing::TestService;
using testing::wait_until;

constexpr const char* kImei = "350000000000001";
constexpr const char* kOtherImei = "350000000000002";

class ServiceTest : public ::testing::Test {
 protected:
  // The first-frame limit is the receive limit when that is the shorter.
  void start(std::chrono::milliseconds receive_limit = 180s, std::chrono::milliseconds replace_pause = 100ms,
             std::size_t admission_limit = Admission::Limits{}.waiting,
             std::chrono::milliseconds admission_grace = Admission::Limits{}.grace) {
    service = std::make_unique<TestService>(
        TestService::Options{receive_limit, [this] { return now.load(); }, {}, replace_pause, admission_limit,
                             admission_grace, std::min<std::chrono::milliseconds>(receive_limit, 20s)});
    service->register_device(kImei, "gate");
    service->register_device(kOtherImei, "barrier");
  }

  // connection, voltage, update_time of a device row.
  DbRow state(const std::string& imei = kImei) {
    return *service->db().fetchone("SELECT connection, voltage, update_time FROM devices WHERE IMEI = ?", {imei});
  }
  bool online(const std::string& imei = kImei) { return as_int(state(imei)[0]) == 1; }

  // A device connected and admitted by one LifePulse.
  std::unique_ptr<FakeDevice> admitted(const std::string& imei = kImei) {
    auto device = std::make_unique<FakeDevice>(service->device_port(), imei);
    device->life_pulse();
    EXPECT_EQ(device->receive(), Bytes{0x00});
    return device;
  }

  std::atomic<Clock::time_point> now{Clock::now()};
  std::unique_ptr<TestService> service;
};

const Bytes kLengthError{0x10, 0x02};
const Bytes kValueError{0x10, 0x03};

TEST_F(ServiceTest, AdmissionByLifePulse) {
  start();
  LogCapture log;
  auto device = admitted();
  EXPECT_EQ(state(), (DbRow{std::int64_t{1}, std::string("12.5"), local_datetime_text(now.load())}));
  EXPECT_TRUE(log.contains(spdlog::level::debug, "Received data: 0c3500000000000010000c0005"));
  // The line follows the completed write, which the device may see first.
  EXPECT_TRUE(wait_until([&] { return log.contains(spdlog::level::debug, std::string(kImei) + " | Sent data: 0100"); }));
}

// A LifePulse's commit is not flushed by itself, yet reaches the disk soon after: the service flushes the log
// for all its commits within a short interval.
TEST_F(ServiceTest, LifePulseCommitsAreFlushedSoonAfter) {
  start();
  service->db().sync();
  const auto before = testing::wal_syncs();
  auto device = admitted();
  EXPECT_TRUE(wait_until([&] { return testing::wal_syncs() > before; }, 60s));
}

TEST_F(ServiceTest, VoltageTexts) {
  start();
  auto device = admitted();
  const std::vector<std::pair<Bytes, std::string>> cases{
      {{0x0C, 0x07, 0x05}, "12.5"}, {{0x0C, 0x07, 0x32}, "12.50"}, {{0x0C, 0x00, 0x00}, "12.0"}, {{0xFF, 0x00, 0xFF}, "255.255"}};
  for (const auto& [payload, voltage] : cases) {
    device->send(0x00, payload);
    EXPECT_EQ(device->receive(), Bytes{0x00});
    EXPECT_EQ(state()[1], DbValue(voltage));
  }
}

TEST_F(ServiceTest, LifePulseOfWrongLengthLeavesTheRow) {
  start();
  auto device = admitted();
  const DbRow before = state();
  now = now.load() + 1h;
  for (const std::string payload : {"0c00", "", "0c00050a"}) {
    LogCapture log;
    device->send_hex(0x00, payload);
    EXPECT_EQ(device->receive(), kLengthError) << payload;
    EXPECT_TRUE(log.contains(spdlog::level::err,
                             std::string(kImei) + " | Message length error, 6 was expected: '" + payload + "'"));
    EXPECT_TRUE(log.contains(spdlog::level::err, "02"));
  }
  EXPECT_EQ(state(), before);
}

TEST_F(ServiceTest, UnknownModesAndShortFramesAreValueErrors) {
  start();
  auto device = admitted();
  LogCapture log;
  device->send(0x07, {0x01});
  EXPECT_EQ(device->receive(), kValueError);
  EXPECT_TRUE(log.contains(spdlog::level::warn, std::string(kImei) + " | Unidentified mode: 07"));
  device->send(0xAB);
  EXPECT_EQ(device->receive(), kValueError);
  // Eight bytes: the IMEI and no mode.
  Bytes frame = device_frame(kImei, 0x00);
  frame.pop_back();
  frame[0] = 8;
  device->send_raw(frame);
  EXPECT_EQ(device->receive(), kValueError);
  EXPECT_TRUE(log.contains(spdlog::level::warn, std::string(kImei) + " | Unidentified mode: "));
  // The connection goes on.
  device->life_pulse();
  EXPECT_EQ(device->receive(), Bytes{0x00});
}

TEST_F(ServiceTest, UnregisteredImeiIsClosedWithoutReply) {
  start();
  LogCapture log;
  FakeDevice stranger(service->device_port(), "359999999999999");
  stranger.life_pulse();
  EXPECT_EQ(stranger.receive(), std::nullopt);
  EXPECT_TRUE(stranger.wait_closed());
  EXPECT_TRUE(log.contains(spdlog::level::debug,
                           "IMEI 0c3599999999999990000c0005 does not exists in the database!"));
}

TEST_F(ServiceTest, IdleFrames) {
  start();
  FakeDevice first(service->device_port(), kImei);
  first.send_raw({0x00});
  EXPECT_EQ(first.receive(), std::nullopt);
  EXPECT_TRUE(first.wait_closed());

  auto device = admitted();
  device->send_raw({0x00});
  device->send_raw({0x00});
  device->send(0x07);
  // The first reply after the idle frames is the one to mode 07: idle frames are not answered.
  EXPECT_EQ(device->receive(), kValueError);
  EXPECT_TRUE(online());
}

// However the stream carries the frames, they are cut from it one by one and each is answered in its turn.
TEST_F(ServiceTest, FramesAreCutFromTheStreamHoweverItArrives) {
  start();
  auto device = admitted();
  const Bytes pulse = device_frame(kImei, 0x00, {0x0C, 0x00, 0x05});
  const Bytes unknown = device_frame(kImei, 0x07, {0x01});
  const auto joined = [](std::initializer_list<Bytes> parts) {
    Bytes bytes;
    for (const auto& part : parts) bytes.insert(bytes.end(), part.begin(), part.end());
    return bytes;
  };
  const auto piece = [](const Bytes& bytes, long from, long to) {
    return Bytes(bytes.begin() + from, bytes.begin() + to);
  };
  const auto end = static_cast<long>(pulse.size());
  std::vector<Bytes> byte_by_byte;
  for (const auto byte : pulse) byte_by_byte.push_back({byte});
  struct Case {
    std::string name;
    std::vector<Bytes> writes;
    std::vector<Bytes> replies;
  };
  const std::vector<Case> cases{
      {"two frames in one write", {joined({pulse, unknown})}, {{0x00}, kValueError}},
      {"an idle frame and a frame in one write", {joined({{0x00}, pulse})}, {{0x00}}},
      {"one frame byte by byte", byte_by_byte, {{0x00}}},
      {"the length byte alone, then the body", {piece(pulse, 0, 1), piece(pulse, 1, end)}, {{0x00}}},
      {"a frame's rest with the next frame", {piece(pulse, 0, 5), joined({piece(pulse, 5, end), unknown})},
       {{0x00}, kValueError}},
  };
  for (const auto& [name, writes, replies] : cases) {
    for (const auto& bytes : writes) device->send_raw(bytes);
    for (const auto& reply : replies) EXPECT_EQ(device->receive(), reply) << name;
  }
  device->life_pulse();
  EXPECT_EQ(device->receive(), Bytes{0x00});
}

TEST_F(ServiceTest, ImeiMismatchEndsTheConnection) {
  start();
  auto device = admitted();
  LogCapture log;
  device->send_raw(device_frame(kOtherImei, 0x00, {0x0C, 0x00, 0x05}));
  EXPECT_EQ(device->receive(), std::nullopt);
  EXPECT_TRUE(device->wait_closed());
  EXPECT_TRUE(wait_until([&] { return !online(); }));
  EXPECT_FALSE(online(kOtherImei));
  EXPECT_TRUE(log.contains(spdlog::level::err, std::string(kImei) + " | IMEI error! " + kImei + " != " + kOtherImei));
}

TEST_F(ServiceTest, NewConnectionReplacesTheOld) {
  start();
  service->state().messenger.append(kImei, Command{"05"});
  auto old_link = std::make_unique<FakeDevice>(service->device_port(), kImei);
  old_link->life_pulse();
  const auto packet = old_link->receive();
  ASSERT_TRUE(packet.has_value());
  EXPECT_EQ(packet->front(), 0x05);  // the queued command answers the first LifePulse

  auto new_link = admitted();
  EXPECT_TRUE(old_link->wait_closed());
  // The old link's end leaves the device online: the new one holds it.
  EXPECT_TRUE(wait_until([&] { return service->state().messenger.has_message(kImei); }));
  EXPECT_TRUE(online());
  EXPECT_EQ(std::get<Command>(*service->state().messenger.pop_left(kImei)).command, "05");  // put back at the front

  new_link->life_pulse();
  EXPECT_EQ(new_link->receive(), Bytes{0x00});
  EXPECT_TRUE(online());
}

// A third connection of the device that arrives while the second one still pauses after replacing the first
// replaces the second: only the newest connection stays open.
TEST_F(ServiceTest, ReplacementDuringThePauseEndsThePausingConnection) {
  start(180s, 60s);
  auto first = admitted();
  auto second = admitted();
  EXPECT_TRUE(first->wait_closed());
  auto third = admitted();
  EXPECT_TRUE(second->wait_closed());
  EXPECT_FALSE(third->wait_closed(200ms));
}

TEST_F(ServiceTest, FailedAdmissionPutsTheCommandBack) {
  start();
  service->state().messenger.append(kImei, Command{"09"});
  FakeDevice device(service->device_port(), kImei);
  device.send(0x02);  // a balance report without digits fails
  EXPECT_TRUE(device.wait_closed());
  EXPECT_TRUE(wait_until([&] { return service->state().messenger.has_message(kImei); }));
  EXPECT_EQ(std::get<Command>(*service->state().messenger.pop_left(kImei)).command, "09");
  EXPECT_FALSE(online());
}

TEST_F(ServiceTest, SilenceBeyondTheReceiveLimitEndsTheConnection) {
  start(300ms);
  LogCapture log;
  auto device = admitted();
  FakeDevice silent(service->device_port(), kOtherImei);
  EXPECT_TRUE(device->wait_closed());
  EXPECT_TRUE(silent.wait_closed());
  EXPECT_TRUE(wait_until([&] { return !online(); }));
  EXPECT_TRUE(log.contains(spdlog::level::debug, "TimeoutError"));
}

// The limit counts from the last frame: a device that keeps talking stays connected well past it, and one that
// stops in the middle of a frame is closed at it.
TEST_F(ServiceTest, TheReceiveLimitCountsFromTheLastFrame) {
  start(3s);
  auto device = admitted();
  const auto started = std::chrono::steady_clock::now();
  for (int i = 0; i < 4; ++i) {
    std::this_thread::sleep_for(1s);  // the subject: time passing between frames, each gap well within the limit
    device->life_pulse();
    EXPECT_EQ(device->receive(), Bytes{0x00}) << "LifePulse " << i;
  }
  EXPECT_GT(std::chrono::steady_clock::now() - started, 3s);
  EXPECT_TRUE(online());
  const Bytes pulse = device_frame(kImei, 0x00, {0x0C, 0x00, 0x05});
  device->send_raw(Bytes(pulse.begin(), pulse.begin() + 4));
  EXPECT_TRUE(device->wait_closed());
  EXPECT_TRUE(wait_until([&] { return !online(); }));
}

TEST_F(ServiceTest, PeerClosingEndsTheConnection) {
  start();
  auto device = admitted();
  LogCapture log;
  device->close();
  EXPECT_TRUE(wait_until([&] { return !online(); }));
  EXPECT_TRUE(wait_until([&] {
    for (const auto& line : log.lines())
      if (line.text.rfind("Cleaning up client 127.0.0.1:", 0) == 0) return true;
    return false;
  }));
}

// The "Client connected" lines logged since the capture began: the connections the service has taken.
std::size_t taken(const LogCapture& log) {
  std::size_t connected = 0;
  for (const auto& line : log.lines()) connected += line.text.starts_with("Client connected: ") ? 1 : 0;
  return connected;
}

// Every waiting slot held by silent connections of one address, and more of them coming all the time: a
// registered device connecting is still taken (the oldest silent connection is closed for it) and served. The
// burst logs one WARNING, naming the address trimmed most.
TEST_F(ServiceTest, SilentConnectionsCannotKeepARegisteredDeviceOut) {
  constexpr std::size_t kLimit = 4;
  start(180s, 100ms, kLimit, 0ms);
  auto served = admitted();
  LogCapture log;
  std::vector<std::unique_ptr<FakeDevice>> silent;
  for (std::size_t i = 0; i < kLimit; ++i)
    silent.push_back(std::make_unique<FakeDevice>(service->device_port(), kOtherImei));
  ASSERT_TRUE(wait_until([&] { return taken(log) == kLimit; }));
  for (int round = 0; round < 3; ++round) {
    for (std::size_t i = 0; i < 2 * kLimit; ++i)
      silent.push_back(std::make_unique<FakeDevice>(service->device_port(), kOtherImei));
    FakeDevice device(service->device_port(), kOtherImei);
    device.life_pulse();
    EXPECT_EQ(device.receive(), Bytes{0x00}) << "round " << round;
  }
  EXPECT_TRUE(silent.front()->wait_closed()) << "the oldest silent connection made room";
  EXPECT_EQ(log.count(spdlog::level::warn), 1u) << "one WARNING for the whole burst";
  const auto lines = log.lines();
  const auto warning = std::find_if(lines.begin(), lines.end(),
                                    [](const auto& line) { return line.level == spdlog::level::warn; });
  ASSERT_NE(warning, lines.end());
  EXPECT_NE(warning->text.find(" of them from 127.0.0.1"), std::string::npos) << warning->text;

  // The device admitted before the flood is served as before.
  served->life_pulse();
  EXPECT_EQ(served->receive(), Bytes{0x00});
}

// Room is made at the address holding the most waiting connections: a connection of another address, waiting
// longer than all of them, stays open and is served once it speaks.
TEST_F(ServiceTest, TheAddressHoldingTheMostWaitingConnectionsIsTrimmed) {
  constexpr std::size_t kLimit = 4;
  start(180s, 100ms, kLimit, 0ms);
  LogCapture log;
  FakeDevice other(service->device_port(), kOtherImei, "127.0.0.2");
  ASSERT_TRUE(wait_until([&] { return taken(log) == 1; }));
  std::vector<std::unique_ptr<FakeDevice>> crowd;
  for (std::size_t i = 0; i < 2 * kLimit; ++i)
    crowd.push_back(std::make_unique<FakeDevice>(service->device_port(), kImei));
  ASSERT_TRUE(wait_until([&] { return taken(log) == 1 + 2 * kLimit; }));
  for (std::size_t i = 0; i < kLimit + 1; ++i) EXPECT_TRUE(crowd[i]->wait_closed()) << "crowd connection " << i;
  other.life_pulse();
  EXPECT_EQ(other.receive(), Bytes{0x00});
  EXPECT_TRUE(online(kOtherImei));
}

// A connection that sends nothing is closed at the first-frame limit; an admitted device silent for longer
// is not, its limit being the receive limit.
TEST_F(ServiceTest, AConnectionThatSendsNothingEndsAtTheFirstFrameLimit) {
  TestService::Options options;
  options.first_frame_limit = 300ms;
  service = std::make_unique<TestService>(options);
  service->register_device(kImei, "gate");
  auto device = admitted();
  LogCapture log;
  FakeDevice silent(service->device_port(), kOtherImei);
  EXPECT_TRUE(silent.wait_closed());
  EXPECT_TRUE(log.contains(spdlog::level::debug, "TimeoutError"));
  device->life_pulse();
  EXPECT_EQ(device->receive(), Bytes{0x00});
  EXPECT_TRUE(online());
}

// A fleet reconnecting at once, more devices than admission slots: the ones beyond the slots wait in the backlog
// and are admitted as slots come free, none is refused.
TEST_F(ServiceTest, ReconnectingFleetBeyondTheAdmissionSlotsIsAdmittedWhole) {
  constexpr std::size_t kSlots = 3, kFleet = 10;
  TestService::Options options;
  options.admission_limit = kSlots;
  options.admission_grace = std::chrono::minutes(5);
  service = std::make_unique<TestService>(options);
  std::vector<std::string> imeis;
  for (std::size_t i = 0; i < kFleet; ++i) {
    imeis.push_back(std::to_string(350000000000100 + i));
    service->register_device(imeis.back());
  }
  LogCapture log;
  std::vector<std::unique_ptr<FakeDevice>> fleet;
  for (const auto& imei : imeis) fleet.push_back(std::make_unique<FakeDevice>(service->device_port(), imei));
  // The service has filled its slots; the others are still in the backlog.
  ASSERT_TRUE(wait_until([&] {
    std::size_t connected = 0;
    for (const auto& line : log.lines()) connected += line.text.starts_with("Client connected: ") ? 1 : 0;
    return connected == kSlots;
  }));
  for (auto& device : fleet) device->life_pulse();
  for (std::size_t i = 0; i < kFleet; ++i) EXPECT_EQ(fleet[i]->receive(), Bytes{0x00}) << imeis[i];
  for (const auto& imei : imeis) EXPECT_TRUE(online(imei)) << imei;
  EXPECT_EQ(log.count(spdlog::level::warn), 0u);
}

TEST_F(ServiceTest, StopMarksDevicesOfflineAndLogsStopped) {
  start();
  auto device = admitted();
  auto other = admitted(kOtherImei);
  LogCapture log;
  service->stop();
  EXPECT_EQ(service->exit_status(), 0);
  EXPECT_TRUE(device->wait_closed());
  EXPECT_TRUE(other->wait_closed());
  EXPECT_FALSE(online());
  EXPECT_FALSE(online(kOtherImei));
  EXPECT_TRUE(log.contains(spdlog::level::debug, "Received stop signal, cancelling tasks..."));
  EXPECT_TRUE(log.contains(spdlog::level::info, "Stopped"));
  EXPECT_EQ(log.lines().back().text, "Stopped");
  service->stop();  // idempotent
}

TEST(ServerStart, DevicesAreMarkedOfflineAtStart) {
  const FreshDatabase database;
  {
    auto db = open_db(database.setting());
    db->execute("INSERT INTO devices (IMEI, connection, voltage) VALUES (?, 1, '13.1')", {std::string(kImei)});
    db->execute("INSERT INTO devices (IMEI, connection, voltage) VALUES (?, 0, '12.4')", {std::string(kOtherImei)});
  }
  {
    TestService service(TestService::Options{180s, Clock::now, database.setting()});
    // With one gateway on the file, every device is offline at start. With several possible on a PostgreSQL
    // database, the one that leads marks offline the devices that no link holds, and leaves the others as they are.
    const std::string other_voltage = testing::test_engine() == testing::Engine::SQLite ? "0.00" : "12.4";
    EXPECT_TRUE(wait_until([&] {
      return service.db().fetchall("SELECT connection, voltage FROM devices ORDER BY row_id") ==
             std::vector<DbRow>{{std::int64_t{0}, std::string("0.00")}, {std::int64_t{0}, other_voltage}};
    }));
  }
}

// Well-formed frames of any mode and payload, or raw bytes of any length.
Bytes random_frame(std::mt19937& random, bool well_formed) {
  std::uniform_int_distribution<int> byte(0, 255);
  Bytes payload(static_cast<std::size_t>(byte(random) % 60));
  for (auto& b : payload) b = static_cast<std::uint8_t>(byte(random));
  if (well_formed) return device_frame(kImei, static_cast<std::uint8_t>(byte(random) % 9), payload);
  payload.insert(payload.begin(), static_cast<std::uint8_t>(byte(random)));
  return payload;
}

TEST_F(ServiceTest, RandomFramesAndAbruptClosesLeaveOtherDevicesServed) {
  start();
  auto good = admitted(kOtherImei);
  std::mt19937 random(20240611);
  for (int round = 0; round < 80; ++round) {
    FakeDevice noisy(service->device_port(), kImei);
    const bool admit = round % 2 == 1;
    if (admit) noisy.life_pulse();
    for (int i = 0; i < 1 + round % 5; ++i) {
      try {
        noisy.send_raw(random_frame(random, admit && i % 3 != 2));
      } catch (const std::system_error&) {
        break;  // the service already closed this link
      }
    }
    if (round % 4 < 2) noisy.abort();
    good->life_pulse();
    ASSERT_EQ(good->receive(), Bytes{0x00}) << "round " << round;
  }
  EXPECT_TRUE(online(kOtherImei));
}

TEST(ServerStart, UnopenableDatabaseFailsWithStatusOne) {
  LogCapture log;
  ServerOptions options;
  options.host = "127.0.0.1";
  options.port = "0";
  options.start_admin_channel = false;
  options.handle_signals = false;
  options.database = DatabaseSetting{"", "/nonexistent-folder/Kestrin.sqlite"};
  ServiceState state;
  Server server(options, state);
  EXPECT_EQ(server.main(), 1);
  EXPECT_TRUE(log.contains(spdlog::level::critical, "Failed to connect to /nonexistent-folder/Kestrin.sqlite"));
}

TEST(ServerStart, TakenPortFailsWithStatus255) {
  TestService running;
  LogCapture log;
  ServerOptions options;
  options.host = "127.0.0.1";
  options.port = std::to_string(running.device_port());
  options.start_admin_channel = false;
  options.handle_signals = false;
  options.database = running.database();
  ServiceState state;
  Server server(options, state);
  EXPECT_EQ(server.main(), 255);
  EXPECT_EQ(log.count(spdlog::level::critical), 1u);
  EXPECT_FALSE(log.contains(spdlog::level::info, "Stopped"));
}

}  // namespace
}  // namespace kestrin
