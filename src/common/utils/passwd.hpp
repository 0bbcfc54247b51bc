// The channel key and salted password hashes (PBKDF2-HMAC-SHA256, 100000 iterations).
#pragma once
#include <string_view>

#include "common/Bytes.hpp"

namespace kestrin {

// 32-byte channel key: PBKDF2 of the UTF-8 password with the fixed salt "Vrot".
Bytes hash_password_ipc(std::string_view password);
// True when the channel key of the password equals the stored key (constant-time; any other length is false).
bool check_password_ipc(std::string_view password, const Bytes& stored_key);

// The account that today's clients log in as; its channel key is `hash_password_ipc` of its password.
inline constexpr std::string_view kAdminAccount = "admin";

// The channel key of an operator account: that of "admin" as above; any other account's is PBKDF2 of the password
// with the salt "Vrot/" followed by the account name in UTF-8 (same iterations and length), so that two accounts
// with the same password have different keys.
Bytes account_channel_key(std::string_view account, std::string_view password);
// True when the account's channel key of the password equals the stored key (constant-time).
bool check_account_password(std::string_view account, std::string_view password, const Bytes& stored_key);

// 48 bytes: 16 random salt bytes followed by PBKDF2 of the password with that salt.
Bytes hash_password(std::string_view password);
bool check_password(std::string_view password, const Bytes& stored_hash);

}  // namespace kestrin
