// Hexadecimal text of byte strings.
#include <gtest/gtest.h>

#include "common/Bytes.hpp"

namespace kestrin {
namespace {

TEST(BytesTest, ToHexIsLowerCaseTwoDigitsPerByte) {
  EXPECT_EQ(to_hex(Bytes{0x00, 0x0a, 0xff, 0x10}), "000aff10");
  EXPECT_EQ(to_hex(Bytes{}), "");
}

TEST(BytesTest, FromHexAcceptsEitherCase) {
  EXPECT_EQ(from_hex("000aFf10"), (Bytes{0x00, 0x0a, 0xff, 0x10}));
  EXPECT_EQ(from_hex(""), Bytes{});
}

TEST(BytesTest, FromHexRefusesOddLengthAndOtherCharacters) {
  // "0" and "abc" have an odd length. The others, except "0x12", have two characters, and "0x12"
  // has four, so these are refused for a character and not for their length.
  for (const char* text : {"0", "abc", "0g", "zz", " 0", "0x12", "1-"}) EXPECT_FALSE(from_hex(text)) << text;
}

TEST(BytesTest, ToBytesKeepsEveryByte) {
  // The length is given explicitly because a view built from the pointer alone would end at the
  // embedded zero.
  EXPECT_EQ(to_bytes(std::string_view("A\0\xff", 3)), (Bytes{0x41, 0x00, 0xff}));
}

}  // namespace
}  // namespace kestrin
