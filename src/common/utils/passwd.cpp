// PBKDF2-HMAC-SHA256 channel key and salted password hashes, compared in constant time.
#include "common/utils/passwd.hpp"

#include <stdexcept>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

namespace kestrin {

namespace {

// Derives 32-byte keys from passwords with one PBKDF2 routine and checks a password by deriving
// again and comparing. Channel keys take their salt from the account name, so the same name and
// password give the same key each time; password hashes use a random salt, stored in front of the
// key. A change to the iterations, lengths or channel salt makes keys derived earlier fail their
// check.
constexpr int ITERATIONS = 100000;
constexpr std::size_t KEY_LENGTH = 32;
constexpr std::size_t SALT_LENGTH = 16;
constexpr std::string_view CHANNEL_SALT = "Vrot";

Bytes pbkdf2(std::string_view password, std::span<const std::uint8_t> salt) {
  Bytes key(KEY_LENGTH);
  // OpenSSL returns 1 on success; any other result throws, so an unfilled key is not handed back.
  if (PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()), salt.data(), static_cast<int>(salt.size()),
                        ITERATIONS, EVP_sha256(), static_cast<int>(key.size()), key.data()) != 1)
    throw std::runtime_error("PBKDF2 failed");
  return key;
}

bool equal_in_constant_time(const Bytes& a, const Bytes& b) {
  // CRYPTO_memcmp takes one length for both buffers, so the sizes must be found equal first.
  return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace

Bytes hash_password_ipc(std::string_view password) { return pbkdf2(password, to_bytes(CHANNEL_SALT)); }

Bytes account_channel_key(std::string_view account, std::string_view password) {
  if (account == kAdminAccount) return hash_password_ipc(password);
  std::string salt(CHANNEL_SALT);
  salt += '/';
  salt += account;
  return pbkdf2(password, to_bytes(salt));
}

bool check_account_password(std::string_view account, std::string_view password, const Bytes& stored_key) {
  // A stored key of another length is refused before the slow derivation runs.
  return stored_key.size() == KEY_LENGTH && equal_in_constant_time(account_channel_key(account, password), stored_key);
}

bool check_password_ipc(std::string_view password, const Bytes& stored_key) {
  return check_account_password(kAdminAccount, password, stored_key);
}

Bytes hash_password(std::string_view password) {
  Bytes salt(SALT_LENGTH);
  if (RAND_bytes(salt.data(), static_cast<int>(salt.size())) != 1) throw std::runtime_error("no random bytes");
  Bytes stored = salt;
  const Bytes key = pbkdf2(password, salt);
  stored.insert(stored.end(), key.begin(), key.end());
  return stored;
}

bool check_password(std::string_view password, const Bytes& stored_hash) {
  // Exactly 16 + 32 = 48 bytes. This has to come first, because the salt and key below are cut at
  // fixed offsets.
  if (stored_hash.size() != SALT_LENGTH + KEY_LENGTH) return false;
  const std::span<const std::uint8_t> salt(stored_hash.data(), SALT_LENGTH);
  const Bytes stored_key(stored_hash.begin() + SALT_LENGTH, stored_hash.end());
  return equal_in_constant_time(pbkdf2(password, salt), stored_key);
}

}  // namespace kestrin
