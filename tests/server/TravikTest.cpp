// TRAVIK's pure parts: cutting a frame up by position and packing command bytes.
#include <gtest/gtest.h>

#include "common/DeviceFrame.hpp"
#include "server/link/TRAVIK.hpp"
#include "support/LogCapture.hpp"

namespace kestrin {
namespace {

// Feeds TRAVIK hand-made bytes and compares the results with fixed values, with no device or
// service. Frames shrink from complete to empty to show which fields survive, and packing runs
// from clean hex to text that is not hex.
TEST(TravikFrame, CutByPosition) {
  const auto full = TRAVIK::parse_frame(device_frame("350000000000001", 0x01, {0xAB, 0x0C}));
  ASSERT_TRUE(full);
  EXPECT_EQ(full->imei, "350000000000001");
  EXPECT_EQ(full->mode, "01");
  EXPECT_EQ(full->message, "ab0c");

  // The eight bytes make 16 digits, 3500000000000010; the first 15 are the IMEI and the last 0 is
  // dropped.
  const auto no_mode = TRAVIK::parse_frame({0x08, 0x35, 0, 0, 0, 0, 0, 0, 0x10});
  ASSERT_TRUE(no_mode);
  EXPECT_EQ(no_mode->imei, "350000000000001");
  EXPECT_EQ(no_mode->mode, "");
  EXPECT_EQ(no_mode->message, "");

  const auto one_byte = TRAVIK::parse_frame({0x01, 0xFF});
  ASSERT_TRUE(one_byte);
  EXPECT_EQ(one_byte->imei, "ff");

  EXPECT_EQ(TRAVIK::parse_frame({0x00}), std::nullopt);
  EXPECT_EQ(TRAVIK::parse_frame({}), std::nullopt);
}

TEST(TravikPack, HexTextThenPayload) {
  EXPECT_EQ(TRAVIK::pack_data("1002"), (Bytes{0x10, 0x02}));
  EXPECT_EQ(TRAVIK::pack_data("0A"), (Bytes{0x0A}));
  EXPECT_EQ(TRAVIK::pack_data("0a", "AT"), (Bytes{0x0A, 'A', 'T'}));
  testing::LogCapture log;
  EXPECT_EQ(TRAVIK::pack_data("zz", "1"), (Bytes{'z', 'z', '1'}));
  EXPECT_TRUE(log.contains(spdlog::level::err, "Non-hexadecimal number found in data: zz"));
  // Three digits do not pair into bytes, so the characters themselves are packed.
  EXPECT_EQ(TRAVIK::pack_data("123"), (Bytes{'1', '2', '3'}));
}

}  // namespace
}  // namespace kestrin
