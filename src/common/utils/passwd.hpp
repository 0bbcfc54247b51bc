// The channel key and salted password hashes (PBKDF2-HMAC-SHA256, 100000 iterations).
#pragma once
#include <string_view>

#include "common/Bytes.hpp"

namespace kestrin {

// 32-byte channel key: PBKDF2 of the UTF-8 password with the fixed salt "Vrot".
Bytes hash_password_ipc(std::string_view password);
// True when the channel key of the password equals the stored key (constant-time; any other length is false).
bool check_password_ipc(std::string_view password, const Bytes& stored_key);

// 48 bytes: 16 random salt bytes followed by PBKDF2 of the password with that salt.
Bytes hash_password(std::string_view password);
bool check_password(std::string_view password, const Bytes& stored_hash);

}  // namespace kestrin
