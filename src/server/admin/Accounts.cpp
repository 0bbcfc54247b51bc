// An administrator is a row with `is_superuser` 1; any other account holds one `permissions` row per right of
// its role ("read", "operate"). Every value is bound.
#include "server/admin/Accounts.hpp"

#include <cstdint>

#include "common/utils/passwd.hpp"

namespace kestrin::admin {
namespace {

// The one right that separates a dispatcher from a viewer. permissions_of stores it and
// kAccountColumns looks for it, so with differing texts a stored dispatcher would read back as a
// viewer.
constexpr const char* kOperatePermission = "operate";

// An administrator gets no rows because role_of decides on the is_superuser flag alone before it
// looks at any right.
std::vector<std::string> permissions_of(Role role) {
  switch (role) {
    case Role::administrator:
      return {};
    case Role::dispatcher:
      return {"read", kOperatePermission};
    case Role::viewer:
      return {"read"};
  }
  return {};
}

// The flag outranks the rights: (1, 0) is an administrator, (0, 1) a dispatcher and (0, 0) a
// viewer, so an account without any permission rows also reads as a viewer.
Role role_of(std::int64_t is_superuser, std::int64_t operates) {
  if (is_superuser != 0) return Role::administrator;
  return operates != 0 ? Role::dispatcher : Role::viewer;
}

// The columns every account query reads, in this order: name, is_superuser, operates, disabled.
const std::string kAccountColumns =
    "user_name, COALESCE(is_superuser, 0), EXISTS (SELECT 1 FROM permissions p WHERE p.user_id = users.row_id AND "
    "p.perm_name = '" + std::string(kOperatePermission) + "'), COALESCE(disabled, 0)";

// The indexes follow the column order of kAccountColumns; a query that needs more columns must
// append them, as login_keys does with the password at index 4.
Account account_from(const DbRow& row) {
  return {as_text(row[0]), role_of(as_int(row[1]), as_int(row[2])), as_int(row[3]) != 0};
}

// Deleting first keeps rights of the former role from surviving. Row ids are looked up by name
// when the statements run, so the list can be built before the account's row exists. A dispatcher
// yields three statements, an administrator only the DELETE.
std::vector<DbStatement> permission_statements(const std::string& name, Role role) {
  std::vector<DbStatement> statements{
      {"DELETE FROM permissions WHERE user_id = (SELECT row_id FROM users WHERE user_name = ?)", {name}}};
  for (const std::string& permission : permissions_of(role)) {
    statements.push_back({"INSERT INTO permissions (user_id, perm_name) SELECT row_id, ? FROM users WHERE user_name = ?",
                          {permission, name}});
  }
  return statements;
}

}  // namespace

std::vector<Account> list_accounts(Database& db) {
  std::vector<Account> accounts;
  for (const DbRow& row : db.fetchall("SELECT " + kAccountColumns + " FROM users ORDER BY row_id")) {
    accounts.push_back(account_from(row));
  }
  return accounts;
}

std::optional<Account> find_account(Database& db, const std::string& name) {
  const auto row = db.fetchone("SELECT " + kAccountColumns + " FROM users WHERE user_name = ?", {name});
  if (!row) return std::nullopt;
  return account_from(*row);
}

std::optional<Bytes> stored_key(Database& db, const std::string& name) {
  const auto row = db.fetchone("SELECT password FROM users WHERE user_name = ?", {name});
  if (!row) return std::nullopt;
  return std::get<Bytes>(row->at(0));
}

// COUNT(*) without grouping gives one row even for an empty table, so the row is read without a
// check.
std::size_t enabled_administrators(Database& db) {
  const auto row = db.fetchone("SELECT COUNT(*) FROM users WHERE is_superuser = 1 AND COALESCE(disabled, 0) = 0");
  return static_cast<std::size_t>(as_int(row->at(0)));
}

// The order matters to the listener: the index of the key that the client proved picks the account
// from this same list.
std::vector<LoginKey> login_keys(Database& db, const Bytes& admin_key) {
  std::vector<LoginKey> keys;
  bool admin_row = false;
  for (const DbRow& row : db.fetchall("SELECT " + kAccountColumns + ", password FROM users ORDER BY row_id")) {
    Account account = account_from(row);
    const bool admin = account.name == kAdminAccount;
    // Noted before disabled rows are skipped, so a disabled "admin" row still prevents the
    // fallback entry below and stays locked out.
    admin_row = admin_row || admin;
    if (account.disabled) continue;
    keys.push_back({std::move(account), admin ? admin_key : std::get<Bytes>(row[4])});
  }
  if (!admin_row) keys.push_back({{std::string(kAdminAccount), Role::administrator, false}, admin_key});
  return keys;
}

// The users row must be inserted first, since each permission INSERT selects its row_id; otherwise
// it would select nothing and add no right.
void add_account(Database& db, const Account& account, const Bytes& key) {
  std::vector<DbStatement> statements{
      {"INSERT INTO users (user_name, password, is_superuser, disabled) VALUES (?, ?, ?, ?)",
       {account.name, key, std::int64_t{account.role == Role::administrator}, std::int64_t{account.disabled}}}};
  for (DbStatement& statement : permission_statements(account.name, account.role)) {
    statements.push_back(std::move(statement));
  }
  db.execute_transaction(statements);
}

// Flag and rights change in one transaction, so a dispatcher made administrator has the flag set
// and both rows removed together.
void store_role(Database& db, const std::string& name, Role role) {
  std::vector<DbStatement> statements{{"UPDATE users SET is_superuser = ? WHERE user_name = ?",
                                       {std::int64_t{role == Role::administrator}, name}}};
  for (DbStatement& statement : permission_statements(name, role)) statements.push_back(std::move(statement));
  db.execute_transaction(statements);
}

void store_disabled(Database& db, const std::string& name, bool disabled) {
  db.execute("UPDATE users SET disabled = ? WHERE user_name = ?", {std::int64_t{disabled}, name});
}

bool store_key(Database& db, const std::string& name, const Bytes& key) {
  return db.execute("UPDATE users SET password = ? WHERE user_name = ?", {key, name}) > 0;
}

// Permissions go first because their DELETE finds the id through the users row; in the other order
// they would be left behind.
void delete_account(Database& db, const std::string& name) {
  db.execute_transaction({
      {"DELETE FROM permissions WHERE user_id = (SELECT row_id FROM users WHERE user_name = ?)", {name}},
      {"DELETE FROM users WHERE user_name = ?", {name}},
  });
}

}  // namespace kestrin::admin
