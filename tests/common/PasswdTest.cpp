// Channel key and salted password hashes: known keys, constant lengths, wrong lengths refused.
#include <gtest/gtest.h>

#include "common/Bytes.hpp"
#include "common/utils/passwd.hpp"

namespace kestrin {
namespace {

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

TEST(PasswdTest, CheckChannelKey) {
  const Bytes key = hash_password_ipc("secret");
  EXPECT_TRUE(check_password_ipc("secret", key));
  EXPECT_FALSE(check_password_ipc("Secret", key));
  Bytes changed = key;
  changed.back() ^= 1;
  EXPECT_FALSE(check_password_ipc("secret", changed));
}

TEST(PasswdTest, ChannelKeyOfAnyOtherLengthIsRefused) {
  const Bytes key = hash_password_ipc("secret");
  Bytes longer = key;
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
  changed_salt.front() ^= 1;
  EXPECT_FALSE(check_password("secret", changed_salt));
}

}  // namespace
}  // namespace kestrin
