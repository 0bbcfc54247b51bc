// An administrator is a row with `is_superuser` 1; any other account holds one `permissions` row per right of
// its role ("read", "operate"). Every value is bound.
#include "server/admin/Accounts.hpp"

#include <cstdint>

#include "common/utils/passwd.hpp"

namespace kestrin::admin {
namespace {

constexpr const char* kOperatePermission = "operate";

// The length of the UTF-8 sequence a byte leads, or 0 when it leads none.
std::size_t sequence_length(unsigned char lead) {
  if (lead < 0x80) return 1;
  if ((lead >> 5) == 0x6) return 2;
  if ((lead >> 4) == 0xE) return 3;
  return (lead >> 3) == 0x1E ? 4 : 0;
}

// The code points of a UTF-8 text, or nullopt when it is not well-formed.
std::optional<std::u32string> code_points(std::string_view text) {
  std::u32string points;
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    const std::size_t length = sequence_length(lead);
    if (length == 0 || i + length > text.size()) return std::nullopt;
    char32_t point = length == 1 ? lead : lead & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return std::nullopt;
      point = (point << 6) | (next & 0x3F);
    }
    points.push_back(point);
    i += length;
  }
  return points;
}

bool name_character(char32_t c) {
  const bool latin = (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z');
  const bool ukrainian = (c >= U'\u0410' && c <= U'\u044F') || c == U'\u0404' || c == U'\u0454' || c == U'\u0406' ||
                         c == U'\u0456' || c == U'\u0407' || c == U'\u0457' || c == U'\u0490' || c == U'\u0491';
  return latin || ukrainian || (c >= U'0' && c <= U'9') || c == U'.' || c == U'_' || c == U'-';
}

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

Role role_of(std::int64_t is_superuser, std::int64_t operates) {
  if (is_superuser != 0) return Role::administrator;
  return operates != 0 ? Role::dispatcher : Role::viewer;
}

// The columns every account query reads, in this order: name, is_superuser, operates, disabled.
const std::string kAccountColumns =
    "user_name, COALESCE(is_superuser, 0), EXISTS (SELECT 1 FROM permissions p WHERE p.user_id = users.row_id AND "
    "p.perm_name = '" + std::string(kOperatePermission) + "'), COALESCE(disabled, 0)";

Account account_from(const DbRow& row) {
  return {as_text(row[0]), role_of(as_int(row[1]), as_int(row[2])), as_int(row[3]) != 0};
}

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

bool valid_account_name(std::string_view name) {
  const auto points = code_points(name);
  if (!points || points->empty() || points->size() > kMaxAccountNameLength) return false;
  for (const char32_t c : *points) {
    if (!name_character(c)) return false;
  }
  return true;
}

bool long_enough_password(std::string_view password) {
  const auto points = code_points(password);
  return (points ? points->size() : password.size()) >= kMinPasswordLength;
}

std::vector<Account> list_accounts(SQLiteConnClass& db) {
  std::vector<Account> accounts;
  for (const DbRow& row : db.fetchall("SELECT " + kAccountColumns + " FROM users ORDER BY row_id")) {
    accounts.push_back(account_from(row));
  }
  return accounts;
}

std::optional<Account> find_account(SQLiteConnClass& db, const std::string& name) {
  const auto row = db.fetchone("SELECT " + kAccountColumns + " FROM users WHERE user_name = ?", {name});
  if (!row) return std::nullopt;
  return account_from(*row);
}

std::optional<Bytes> stored_key(SQLiteConnClass& db, const std::string& name) {
  const auto row = db.fetchone("SELECT password FROM users WHERE user_name = ?", {name});
  if (!row) return std::nullopt;
  return std::get<Bytes>(row->at(0));
}

std::size_t enabled_administrators(SQLiteConnClass& db) {
  const auto row = db.fetchone("SELECT COUNT(*) FROM users WHERE is_superuser = 1 AND COALESCE(disabled, 0) = 0");
  return static_cast<std::size_t>(as_int(row->at(0)));
}

std::vector<LoginKey> login_keys(SQLiteConnClass& db, const Bytes& admin_key) {
  std::vector<LoginKey> keys;
  bool admin_row = false;
  for (const DbRow& row : db.fetchall("SELECT " + kAccountColumns + ", password FROM users ORDER BY row_id")) {
    Account account = account_from(row);
    const bool admin = account.name == kAdminAccount;
    admin_row = admin_row || admin;
    if (account.disabled) continue;
    keys.push_back({std::move(account), admin ? admin_key : std::get<Bytes>(row[4])});
  }
  if (!admin_row) keys.push_back({{std::string(kAdminAccount), Role::administrator, false}, admin_key});
  return keys;
}

void add_account(SQLiteConnClass& db, const Account& account, const Bytes& key) {
  std::vector<DbStatement> statements{
      {"INSERT INTO users (user_name, password, is_superuser, disabled) VALUES (?, ?, ?, ?)",
       {account.name, key, std::int64_t{account.role == Role::administrator}, std::int64_t{account.disabled}}}};
  for (DbStatement& statement : permission_statements(account.name, account.role)) {
    statements.push_back(std::move(statement));
  }
  db.execute_transaction(statements);
}

void store_role(SQLiteConnClass& db, const std::string& name, Role role) {
  std::vector<DbStatement> statements{{"UPDATE users SET is_superuser = ? WHERE user_name = ?",
                                       {std::int64_t{role == Role::administrator}, name}}};
  for (DbStatement& statement : permission_statements(name, role)) statements.push_back(std::move(statement));
  db.execute_transaction(statements);
}

void store_disabled(SQLiteConnClass& db, const std::string& name, bool disabled) {
  db.execute("UPDATE users SET disabled = ? WHERE user_name = ?", {std::int64_t{disabled}, name});
}

bool store_key(SQLiteConnClass& db, const std::string& name, const Bytes& key) {
  return db.execute("UPDATE users SET password = ? WHERE user_name = ?", {key, name}) > 0;
}

void delete_account(SQLiteConnClass& db, const std::string& name) {
  db.execute_transaction({
      {"DELETE FROM permissions WHERE user_id = (SELECT row_id FROM users WHERE user_name = ?)", {name}},
      {"DELETE FROM users WHERE user_name = ?", {name}},
  });
}

}  // namespace kestrin::admin
