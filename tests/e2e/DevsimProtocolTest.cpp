// The device simulator's side of the device link, checked byte by byte against a scripted service: LifePulse,
// user pushes, every command, uploads and reconnecting.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <spdlog/fmt/fmt.h>

#include "support/E2eProcess.hpp"
#include "E2eScriptedService.hpp"
#include "support/E2eService.hpp"
#include "common/DeviceFrame.hpp"

namespace kestrin::e2e {
namespace {

const std::string imei = "350000000000021";
const Bytes ok{0x00};

// The 10-byte record of the simulator's initial user `index` (see kestrin-devsim --help).
Bytes initial_record(int index) {
  // The 20 digits are a three-digit index, a ten-digit phone and seven fixed digits. Index 1 gives
  // 001, 0002100001 and 0100101, where 00021 is the end of the IMEI.
  return *from_hex(fmt::format("{:03d}{}{:05d}0100101", index, imei.substr(10), index));
}
// The same ten phone digits as in initial_record, packed into five bytes; the two must change
// together.
Bytes phone_of(int index) { return *from_hex(fmt::format("{}{:05d}", imei.substr(10), index)); }

// The payload follows a 10-byte header whose last byte, at index 9, is the mode. A frame shorter
// than the header would put the start past the end.
Bytes payload_of(const Bytes& frame) { return Bytes(frame.begin() + 10, frame.end()); }

// Both halves of the byte must be decimal digits: 0x59 passes, 0x5a does not.
bool is_bcd(std::uint8_t byte) { return (byte >> 4) <= 9 && (byte & 0x0f) <= 9; }

// One 12-byte event: its code and phone as expected, and a BCD date-time.
void expect_event(const Bytes& event, std::uint8_t code, const Bytes& phone) {
  // The size is asserted first because the lines below index up to byte 11.
  ASSERT_EQ(event.size(), 12u);
  EXPECT_EQ(event[0], code);
  EXPECT_EQ(Bytes(event.begin() + 1, event.begin() + 6), phone);
  // The date-time comes from the running simulator, so only its encoding can be checked, not its
  // value.
  for (std::size_t i = 6; i < 12; ++i) EXPECT_TRUE(is_bcd(event[i])) << "date-time byte " << i;
}

// The scripted service speaks only in reply to a frame, so the helpers keep one LifePulse
// unanswered between steps. The next reply then carries the command under test, and a helper that
// answered that pulse itself would break the following step.
class DevsimProtocolTest : public ::testing::Test {
 protected:
  // Starts the simulator (LifePulse every 50 ms) and reads the LifePulse that opens its link, left unanswered.
  void start(std::vector<std::string> extra = {}, const Bytes& voltage = {12, 0, 5}) {
    std::vector<std::string> args{"--port", std::to_string(service.port()), "--imei", imei, "--interval", "0.05"};
    args.insert(args.end(), extra.begin(), extra.end());
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    // The run number gives each start within one test its own output file, as the voltage test
    // starts the simulator three times.
    output = std::filesystem::path(std::getenv("ALLUSERSPROFILE")) /
             fmt::format("devsim-{}-{}.out", test->name(), ++runs);
    devsim = std::make_unique<E2eProcess>(bin_dir() / "kestrin-devsim", args, std::map<std::string, std::string>{},
                                          output);
    ASSERT_TRUE(service.accept());
    expect_life_pulse(voltage);
  }

  void expect_life_pulse(const Bytes& voltage = {12, 0, 5}) {
    const auto frame = service.read_frame();
    ASSERT_TRUE(frame);
    EXPECT_EQ(*frame, device_frame(imei, 0x00, voltage));
  }

  // Answers the pending LifePulse with `body`, then collects the device's frames, each answered 0x00, until
  // `expected` have come; the next frame must be a LifePulse again, left pending.
  std::vector<Bytes> answers_to(const Bytes& body, std::size_t expected) {
    // The body goes out as the reply to the LifePulse left pending by start() or by the previous
    // call, so one of those must come first.
    service.reply(body);
    std::vector<Bytes> frames;
    while (frames.size() < expected) {
      const auto frame = service.read_frame();
      // When no frame comes, the short list is returned and the caller's check of its size fails.
      if (!frame) return frames;
      frames.push_back(*frame);
      service.reply(ok);
    }
    // This also catches surplus answers: a frame beyond the expected number is not a LifePulse and
    // fails here.
    expect_life_pulse();
    return frames;
  }

  void TearDown() override {
    if (devsim) {
      // Each test thus also checks that the simulator exits with 0 when told to terminate.
      EXPECT_EQ(devsim->terminate(), 0);
    }
    if (HasFailure() && devsim) ADD_FAILURE() << "devsim output:\n" << devsim->output();
  }

  E2eScriptedService service;
  std::unique_ptr<E2eProcess> devsim;
  std::filesystem::path output;
  int runs = 0;
};

TEST_F(DevsimProtocolTest, LifePulseCarriesTheVoltageAsVoltsZeroAndFraction) {
  // The fraction is sent as the digits written, not as a scaled value: 12.5 ends in 5 but 12.50
  // ends in 50, and a whole number ends in 0.
  for (const auto& [text, bytes] : std::vector<std::pair<std::string, Bytes>>{{"12.5", {12, 0, 5}},
                                                                               {"12.50", {12, 0, 50}},
                                                                               {"9", {9, 0, 0}}}) {
    SCOPED_TRACE(text);
    start({"--voltage", text}, bytes);
    service.reply(ok);
    expect_life_pulse(bytes);
    EXPECT_EQ(devsim->terminate(), 0);
    // An empty pointer keeps TearDown from terminating the finished process again after the last
    // round.
    devsim.reset();
  }
}

TEST_F(DevsimProtocolTest, APushIsAppliedAndEveryRecordConfirmed) {
  start({"--users", "2"});
  // Builds one 11-byte push record: the operation code, then 20 digits packed into ten bytes.
  auto record = [](std::uint8_t code, const std::string& hex20) {
    Bytes r{code};
    const auto rest = *from_hex(hex20);
    r.insert(r.end(), rest.begin(), rest.end());
    return r;
  };
  Bytes push;
  for (const auto& r : {record(0x01, "00301234567890050031"),   // new user 3
                        record(0x01, "00109876543210050030"),   // changes user 1
                        record(0x02, "00200000000000000000"),   // deletes user 2
                        record(0x02, "00500000000000000000"),   // user 5 is not there
                        record(0x01, "00001234567890050031")})  // index 0 is out of range
    push.insert(push.end(), r.begin(), r.end());
  // Five records bring three frames: the three applied changes share one event frame, and each of
  // the two rejected records gets an error frame of its own.
  const auto frames = answers_to(push, 3);
  ASSERT_EQ(frames.size(), 3u);

  const Bytes events = payload_of(frames[0]);
  EXPECT_EQ(frames[0][9], 0x01);
  // Three events of 12 bytes each, in the order of the pushed records.
  ASSERT_EQ(events.size(), 36u);
  expect_event(Bytes(events.begin(), events.begin() + 12), 0x04, *from_hex("0123456789"));
  expect_event(Bytes(events.begin() + 12, events.begin() + 24), 0x05, *from_hex("0987654321"));
  // The delete record carries only zeros after the index, so the phone in this event must come
  // from the stored user.
  expect_event(Bytes(events.begin() + 24, events.end()), 0x06, phone_of(2));
  EXPECT_EQ(frames[1], device_frame(imei, 0x05, {0x03}));
  EXPECT_EQ(frames[2], device_frame(imei, 0x05, {0x04}));
  EXPECT_TRUE(devsim->wait_for_output(
      imei + " push: +user 3, +user 1, -user 2, -user 5 (empty, error 03), user 000 (bad index, error 04)"));

  // The list is now users 1 (changed) and 3: an upload shows it.
  const auto upload = answers_to({0x04}, 1);
  ASSERT_EQ(upload.size(), 1u);
  // Two records of 20 digits each, in index order and without the operation code that a push puts
  // in front.
  EXPECT_EQ(upload[0], device_frame_hex(imei, 0x04, "0010987654321005003000301234567890050031"));
}

// A command packet and the single frame it must bring, given by mode and payload.
struct CommandCase {
  Bytes packet;
  std::uint8_t mode;
  Bytes payload;  // exact payload; for events only the code and phone are checked
};

TEST_F(DevsimProtocolTest, EachCommandGetsItsAnswer) {
  start({"--balance", "12.50", "--users", "1"});
  // Events caused by a command belong to no user, so their five phone bytes are zero.
  const Bytes no_phone(5, 0);
  // All cases run on one link in this order. Command 03 empties the user list, which the upload
  // after the loop depends on. The balance of 12.50 is expected as 1250 hundredths, 04 e2.
  const std::vector<CommandCase> cases{
      {{0x09}, 0x02, {0x04, 0xe2}},
      {{0x05}, 0x06, {0x02, 0x05, 0x01}},
      {{0x0a, 'A', 'T', '\r', '\n', 0}, 0x06, to_bytes("OK\r\n")},
      {{0x06}, 0x01, {0x09}},
      {{0x07}, 0x01, {0x08}},
      {{0x08}, 0x05, {0x16}},
      {{0x03}, 0x01, {0x07}},
      {{0x3f}, 0x05, {0x06}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(to_hex(c.packet));
    const auto frames = answers_to(c.packet, 1);
    ASSERT_EQ(frames.size(), 1u);
    // Mode 01 frames carry a date-time that cannot be known beforehand, so they are checked in
    // parts; other modes are compared whole.
    if (c.mode == 0x01) {
      EXPECT_EQ(frames[0][9], 0x01);
      expect_event(payload_of(frames[0]), c.payload[0], no_phone);
    } else {
      EXPECT_EQ(frames[0], device_frame(imei, c.mode, c.payload));
    }
  }
  EXPECT_TRUE(devsim->wait_for_output(imei + " command 09 balance -> reported 12.50"));
  // Command 03 emptied the list.
  const auto upload = answers_to({0x04}, 1);
  ASSERT_EQ(upload.size(), 1u);
  // An empty list is still answered, with one upload frame that has no payload.
  EXPECT_EQ(upload[0], device_frame(imei, 0x04, {}));
}

TEST_F(DevsimProtocolTest, AnUploadSplitsTheListIntoFramesOfAtMost24Records) {
  start({"--users", "30"});
  // Thirty users need two frames, 24 records and then 6.
  const auto frames = answers_to({0x04}, 2);
  ASSERT_EQ(frames.size(), 2u);
  Bytes expected_first, expected_second;
  for (int index = 1; index <= 30; ++index) {
    const auto r = initial_record(index);
    auto& target = index <= 24 ? expected_first : expected_second;
    target.insert(target.end(), r.begin(), r.end());
  }
  EXPECT_EQ(frames[0], device_frame(imei, 0x04, expected_first));
  EXPECT_EQ(frames[1], device_frame(imei, 0x04, expected_second));
  // A full frame takes 10 + 24 * 10 = 250 bytes; a 25th record would make it 260 and pass the
  // limit.
  EXPECT_LE(frames[0].size(), 256u);
}

TEST_F(DevsimProtocolTest, ALostLinkIsConnectedAgainWithALifePulse) {
  start();
  service.reply(ok);
  expect_life_pulse();
  // The link closes while a LifePulse is still unanswered, and the device must open the new link
  // with a fresh one.
  service.close_link();
  ASSERT_TRUE(service.accept());
  expect_life_pulse();
  service.reply(ok);
  EXPECT_TRUE(devsim->wait_for_output(imei + " link lost"));
}

}  // namespace
}  // namespace kestrin::e2e
