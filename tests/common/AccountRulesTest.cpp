// The account-name and password rules the service enforces and the console's dialogs hold operators to.
#include <gtest/gtest.h>

#include "common/rights/AccountRules.hpp"

namespace kestrin::testing {
namespace {

TEST(AccountRules, NamesAreLatinOrUkrainianLettersDigitsAndThreeMarks) {
  struct Case {
    const char* name;
    bool valid;
  };
  const Case cases[] = {
      {"olena", true},
      {"ivan.p", true},
      {"op_2-b", true},
      {"Олена", true},
      {"Ґалина.Їжак", true},
      {"a", true},
      {"abcdefghijklmnopqrstuvwxyz012345", true},   // 32 characters
      {"abcdefghijklmnopqrstuvwxyz0123456", false}, // 33
      {"ЇЇЇЇЇЇЇЇЇЇЇЇЇЇЇЇЇЇЇЇЇЇЇЇЇЇЇЇЇЇЇЇ", true},   // 32 characters of 2 bytes each
      {"", false},
      {"with space", false},
      {"olena@home", false},
      {"ölena", false},  // a letter of neither alphabet
      {"ёлка", false},   // Russian, not Ukrainian
      {"\xD0", false},   // not UTF-8
  };
  for (const Case& c : cases) EXPECT_EQ(admin::valid_account_name(c.name), c.valid) << c.name;
}

TEST(AccountRules, APasswordHasAtLeastEightCharactersNotBytes) {
  EXPECT_TRUE(admin::long_enough_password("12345678"));
  EXPECT_FALSE(admin::long_enough_password("1234567"));
  EXPECT_FALSE(admin::long_enough_password("пароль1"));  // 7 characters in 13 bytes
  EXPECT_TRUE(admin::long_enough_password("пароль12"));
  EXPECT_FALSE(admin::long_enough_password(""));
}

}  // namespace
}  // namespace kestrin::testing
