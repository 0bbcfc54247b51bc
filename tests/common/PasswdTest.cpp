// Channel key and salted password hashes: known keys, constant lengths, wrong lengths refused.
#include <gtest/gtest.h>

#include "common/Bytes.hpp"
#include "common/utils/passwd.hpp"

namespace kestrin {
namespace {

// Checks two kinds of password bytes, the channel key and the salted hash. The channel key is the
// same on each run for the same input, so it is compared with fixed hex text. The salted hash
// changes from call to call, so it can only be tested by handing the stored bytes back to
// check_password. Most refusal cases take a valid value and alter one thing, so a false result can
// be put down to that one change.
TEST(PasswdTest, ChannelKeyMatchesKnownPbkdf2Values) {
  struct Case {
    std::string password;
    std::string key_hex;
  };
  const Case cases[] = {
      {"", "45f9aec8c328fc60ee384308493b99ef9f9cf115193ecb2df7eca03310b8998d"},
      {"пароль", "a15b93f889d04911327aa87b07a312c6cfc834323b8c69c5adb22db2185da185"},
  };
  for (const auto& c : cases) {
    const Bytes key = hash_password_ipc(c.password);
    EXPECT_EQ(key.size(), 32u) << c.password;
    EXPECT_EQ(to_hex(key), c.key_hex) << c.password;
  }
}

// "admin" keeps today's key; any other account's salt is "Vrot/" and its name, so the client derives it too.
TEST(PasswdTest, AccountChannelKeyMatchesKnownPbkdf2Values) {
  struct Case {
    std::string account;
    std::string key_hex;
  };
  const Case cases[] = {
      {"admin", "a15b93f889d04911327aa87b07a312c6cfc834323b8c69c5adb22db2185da185"},
      {"olena", "3b9b3e67dd7fe09c0a53f1e22f979d53e86a29a6652dfb6b1bd9fd9ce21f600a"},
      {"Олена", "f842d6088d20b2a94bfadc2a1142461d6e91bfa215b4f1599c04e7544fbb2549"},
  };
  for (const auto& c : cases) {
    // The "admin" row expects the same hex as "пароль" in the test above, which ties this
    // account's key to plain hash_password_ipc. The two other names share the password, so their
    // different keys come from the account alone.
    const Bytes key = account_channel_key(c.account, "пароль");
    EXPECT_EQ(to_hex(key), c.key_hex) << c.account;
    EXPECT_TRUE(check_account_password(c.account, "пароль", key)) << c.account;
    EXPECT_FALSE(check_account_password(c.account, "Пароль", key)) << c.account;
  }
}

TEST(PasswdTest, CheckChannelKey) {
  const Bytes key = hash_password_ipc("secret");
  EXPECT_TRUE(check_password_ipc("secret", key));
  EXPECT_FALSE(check_password_ipc("Secret", key));
  Bytes changed = key;
  // Flips one bit of the last byte and keeps the length at 32, so the refusal must come from
  // comparing the content right to its end.
  changed.back() ^= 1;
  EXPECT_FALSE(check_password_ipc("secret", changed));
}

TEST(PasswdTest, ChannelKeyOfAnyOtherLengthIsRefused) {
  const Bytes key = hash_password_ipc("secret");
  Bytes longer = key;
  // The first 32 bytes still match here, so a check that compared only the common part would
  // accept this key.
  longer.push_back(0);
  const Bytes shorter(key.begin(), key.end() - 1);
  EXPECT_FALSE(check_password_ipc("secret", longer));
  EXPECT_FALSE(check_password_ipc("secret", shorter));
  EXPECT_FALSE(check_password_ipc("secret", Bytes{}));
}

TEST(PasswdTest, SaltedHashesDifferAndBothCheck) {
  const Bytes first = hash_password("secret");
  const Bytes second = hash_password("secret");
  ASSERT_EQ(first.size(), 48u);
  ASSERT_EQ(second.size(), 48u);
  // Equal passwords must not give equal stored bytes; both values still have to pass the check
  // below.
  EXPECT_NE(first, second);
  EXPECT_TRUE(check_password("secret", first));
  EXPECT_TRUE(check_password("secret", second));
  EXPECT_FALSE(check_password("other", first));
}

TEST(PasswdTest, SaltedHashOfWrongLengthOrChangedSaltIsRefused) {
  const Bytes stored = hash_password("secret");
  EXPECT_FALSE(check_password("secret", Bytes(stored.begin(), stored.end() - 1)));
  EXPECT_FALSE(check_password("secret", Bytes{}));
  Bytes changed_salt = stored;
  // The length stays 48, so this refusal comes from the bytes and not from the length check.
  changed_salt.front() ^= 1;
  EXPECT_FALSE(check_password("secret", changed_salt));
}

}  // namespace
}  // namespace kestrin
