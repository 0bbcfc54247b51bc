// Status checks and the command code table, with `update` as a second name of `insert`.
#include <stdexcept>

#include <gtest/gtest.h>

#include "common/Common.hpp"

namespace kestrin {
namespace {

// One expected row of the command table. The code is text of two characters, not a number, so
// lookups compare it exactly.
struct CommandRow {
  Commands command;
  const char* name;
  const char* code;
};

// The order of the rows matters: AllListsElevenMembersInTableOrder compares them with
// commands::all() by index. The codes are not consecutive, since "0a" is followed by "10".
constexpr CommandRow COMMAND_TABLE[] = {
    {Commands::insert, "insert", "01"},         {Commands::delete_, "delete", "02"},
    {Commands::deleteAll, "deleteAll", "03"},   {Commands::DatabaseSync, "DatabaseSync", "04"},
    {Commands::firmVersion, "firmVersion", "05"}, {Commands::timeSync, "timeSync", "06"},
    {Commands::AMR, "AMR", "07"},               {Commands::updateFirm, "updateFirm", "08"},
    {Commands::balance, "balance", "09"},       {Commands::AT_Command, "AT_Command", "0a"},
    {Commands::error, "error", "10"},
};

TEST(CommonTest, StatusNames) {
  EXPECT_EQ(status::name(0), "DONE");
  EXPECT_EQ(status::name(1), "NEW");
  EXPECT_EQ(status::name(2), "SENT");
  // A value outside 0 to 2 gives an empty optional and does not throw.
  EXPECT_EQ(status::name(3), std::nullopt);
  EXPECT_EQ(status::name(-1), std::nullopt);
  EXPECT_TRUE(status::has_key("SENT"));
  EXPECT_FALSE(status::has_key("sent"));
}

TEST(CommonTest, EveryCommandHasItsCodeAndName) {
  // Each row is looked up in both directions, so a code or name shared by two commands would fail
  // for one of them.
  for (const auto& row : COMMAND_TABLE) {
    EXPECT_EQ(commands::code(row.command), row.code);
    EXPECT_EQ(commands::name(row.command), row.name);
    EXPECT_EQ(commands::from_code(row.code), row.command) << row.code;
    EXPECT_EQ(commands::from_name(row.name), row.command) << row.name;
    EXPECT_TRUE(commands::has_value(row.code)) << row.code;
    EXPECT_TRUE(commands::has_key(row.name)) << row.name;
  }
}

TEST(CommonTest, AllListsElevenMembersInTableOrder) {
  const auto& members = commands::all();
  // The sizes must match before the loop, which indexes COMMAND_TABLE by the positions of members.
  ASSERT_EQ(members.size(), std::size(COMMAND_TABLE));
  for (std::size_t i = 0; i < members.size(); ++i) EXPECT_EQ(members[i], COMMAND_TABLE[i].command) << i;
}

TEST(CommonTest, UpdateIsAnotherNameOfInsert) {
  EXPECT_EQ(commands::from_name("update"), Commands::insert);
  EXPECT_EQ(commands::name(Commands::insert), "insert");
  EXPECT_EQ(commands::name(commands::from_code("01")), "insert");
  // has_key knows just the primary names, while from_name accepts the second name too. A false
  // has_key therefore does not mean that from_name finds nothing.
  EXPECT_FALSE(commands::has_key("update"));
}

TEST(CommonTest, UnknownCodesAndNamesAreRefused) {
  // "0A" differs from the valid "0a" by case alone, and "1" and "010" differ from "01" and "10" by
  // a zero, so neither case nor leading zeros are normalised.
  for (const char* code : {"0b", "0A", "00", "11", "1", "", "010"}) {
    EXPECT_THROW(commands::from_code(code), std::out_of_range) << code;
    EXPECT_FALSE(commands::has_value(code)) << code;
  }
  // An unknown name gives an empty result, whereas an unknown code throws std::out_of_range.
  for (const char* name : {"Insert", "delete_", "AT_command", ""}) {
    EXPECT_FALSE(commands::from_name(name)) << name;
    EXPECT_FALSE(commands::has_key(name)) << name;
  }
}

TEST(CommonTest, StatusValuesAndNames) {
  EXPECT_EQ(static_cast<int>(Status::DONE), 0);
  EXPECT_EQ(static_cast<int>(Status::NEW), 1);
  EXPECT_EQ(static_cast<int>(Status::SENT), 2);
  for (const std::int64_t value : {0, 1, 2}) EXPECT_TRUE(status::has_value(value)) << value;
  for (const std::int64_t value : {-1, 3}) EXPECT_FALSE(status::has_value(value)) << value;
  for (const char* name : {"DONE", "NEW", "SENT"}) EXPECT_TRUE(status::has_key(name)) << name;
  for (const char* name : {"done", "OK", ""}) EXPECT_FALSE(status::has_key(name)) << name;
}

}  // namespace
}  // namespace kestrin
