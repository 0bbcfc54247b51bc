// User push records: the exact bytes of both kinds and the stored values that cannot give a record.
#include <gtest/gtest.h>

#include "common/User.hpp"
#include "server/device/UserRecords.hpp"

namespace kestrin {
namespace {

// Fixes the third member of User at 0 and passes the action as its integer value, so the cases
// spell out just the values under test.
User user(std::int64_t id, std::string phone, std::int64_t daily, std::int64_t left, std::int64_t whitelist,
          Actions action) {
  return User{id, std::move(phone), 0, daily, left, whitelist, static_cast<std::int64_t>(action)};
}

TEST(UserRecords, AddUpdateRecordBytes) {
  // The kind byte 0x01 is followed by twenty hex digits packed two to a byte: 007, 0123456789,
  // 005, 003 and 1. The three-digit index shifts the phone by half a byte, so the phone's first
  // digit shares the byte 0x70.
  const Bytes expected{0x01, 0x00, 0x70, 0x12, 0x34, 0x56, 0x78, 0x90, 0x05, 0x00, 0x31};
  for (const auto action : {Actions::OK, Actions::ADD, Actions::UPDATE}) {
    EXPECT_EQ(pack_user_record(user(7, "0123456789", 5, 3, 1, action)), expected);
  }
  // Upper-case and lower-case letters in the phone pack to the same digits, and 999 is the largest
  // value that fits a three-digit field.
  EXPECT_EQ(pack_user_record(user(999, "ABCdef1234", 999, 0, 0, Actions::ADD)),
            (Bytes{0x01, 0x99, 0x9a, 0xbc, 0xde, 0xf1, 0x23, 0x49, 0x99, 0x00, 0x00}));
}

TEST(UserRecords, DeleteRecordBytes) {
  // Kind 0x02 carries the index alone: 123 becomes 12 30, and zeros keep the record at eleven
  // bytes.
  EXPECT_EQ(pack_user_record(user(123, "0123456789", 5, 3, 1, Actions::DELETE)),
            (Bytes{0x02, 0x12, 0x30, 0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(pack_user_record(user(5, "0123456789", 5, 3, 1, Actions::WAIT)),
            (Bytes{0x02, 0x00, 0x50, 0, 0, 0, 0, 0, 0, 0, 0}));
}

TEST(UserRecords, DeleteRecordLooksOnlyAtTheIndex) {
  // The phone and the attempt counts here would refuse an add record.
  EXPECT_EQ(pack_user_record(user(0, "not a phone", -4, 5000, 12, Actions::DELETE)),
            (Bytes{0x02, 0x00, 0x00, 0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(pack_user_record(user(1000, "0123456789", 1, 1, 1, Actions::DELETE)), std::nullopt);
  EXPECT_EQ(pack_user_record(user(-1, "0123456789", 1, 1, 1, Actions::WAIT)), std::nullopt);
}

TEST(UserRecords, ValuesThatDoNotGiveAnAddRecord) {
  struct Case {
    const char* what;
    User user;
  };
  // Apart from the last, each case spoils a single field, so an unexpected record points at the
  // check for that field.
  const Case cases[] = {
      {"nine-character phone", user(1, "012345678", 1, 1, 1, Actions::ADD)},
      {"eleven-character phone", user(1, "01234567890", 1, 1, 1, Actions::ADD)},
      {"phone with non-hex letters", user(1, "01234567GH", 1, 1, 1, Actions::ADD)},
      {"index 1000", user(1000, "0123456789", 1, 1, 1, Actions::ADD)},
      {"negative index", user(-1, "0123456789", 1, 1, 1, Actions::UPDATE)},
      {"daily attempts 1000", user(1, "0123456789", 1000, 1, 1, Actions::OK)},
      {"negative left attempts", user(1, "0123456789", 1, -1, 1, Actions::OK)},
      {"two-digit whitelist", user(1, "0123456789", 1, 1, 10, Actions::OK)},
      // index 1000 and a nine-character phone would still make twenty digits: each field is checked
      {"index 1000 with a short phone", user(1000, "012345678", 1, 1, 1, Actions::ADD)},
  };
  for (const auto& c : cases) EXPECT_EQ(pack_user_record(c.user), std::nullopt) << c.what;
}

}  // namespace
}  // namespace kestrin
