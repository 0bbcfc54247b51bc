// Operator accounts in the `users` table (name, channel key, `is_superuser`, `disabled`) with the rights of
// their role in `permissions`, and the keys the admin channel accepts.
#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/Bytes.hpp"
#include "server/db/Database.hpp"
#include "common/rights/AccountRules.hpp"
#include "common/rights/Roles.hpp"

namespace kestrin::admin {

struct Account {
  std::string name;
  Role role = Role::viewer;
  bool disabled = false;
  bool operator==(const Account&) const = default;
};

// An account that may log in, with the channel key its client proves.
struct LoginKey {
  Account account;
  Bytes key;
};

// Every account, oldest first.
std::vector<Account> list_accounts(Database& db);
std::optional<Account> find_account(Database& db, const std::string& name);
std::optional<Bytes> stored_key(Database& db, const std::string& name);
std::size_t enabled_administrators(Database& db);

// The keys of every enabled account. "admin" proves `admin_key`, the key the channel read when it started (its
// password change acts at the next start); with no "admin" row at all, "admin" still logs in with it.
std::vector<LoginKey> login_keys(Database& db, const Bytes& admin_key);

// Each change is one transaction; the name must be valid and (except for the addition) exist.
void add_account(Database& db, const Account& account, const Bytes& key);
void store_role(Database& db, const std::string& name, Role role);
void store_disabled(Database& db, const std::string& name, bool disabled);
// False when no row changed.
bool store_key(Database& db, const std::string& name, const Bytes& key);
void delete_account(Database& db, const std::string& name);

}  // namespace kestrin::admin
