// Account changes keep one enabled administrator at least; passwords become channel keys and are never kept.
#include "server/admin/OperatorHandlers.hpp"

#include <algorithm>
#include <optional>

#include "common/JsonInteger.hpp"
#include "common/utils/passwd.hpp"
#include "server/admin/Audit.hpp"

namespace kestrin::admin {
namespace {

using json = nlohmann::json;

// Serves requests on operator accounts and reads the audit record. Each change runs its checks in
// turn, and the first that fails answers with its own text before anything is written. The write
// comes last, then the accounts are read again, so the answer shows the list as it stands after
// the change or the refusal. A password is turned into a key together with the account's name
// before it reaches the store.
json answer(Database& db, std::string_view text) {
  json response = handle_operators(db);
  response["info_msg"] = text;
  return response;
}

// A missing key and a value of another type both give nullopt, so neither throws.
std::optional<std::string> text_of(const json& data, const char* key) {
  if (!data.contains(key) || !data[key].is_string()) return std::nullopt;
  return data[key].get<std::string>();
}

// A missing role and an unknown role name look the same to the callers, which answer kBadRole for
// both.
std::optional<Role> role_in(const json& data) {
  const auto text = text_of(data, "role");
  return text ? role_from_name(*text) : std::nullopt;
}

// An absent password is treated as a short one: callers answer kShortPassword for both.
std::optional<std::string> password_in(const json& data) {
  auto password = text_of(data, "password");
  if (!password || !long_enough_password(*password)) return std::nullopt;
  return password;
}

// True when the account is the only enabled administrator: it must stay one, and enabled.
bool last_administrator(Database& db, const Account& account) {
  // The count includes this account, so 1 means no other enabled administrator is left, while 2
  // lets this one go. A disabled administrator is not held back by this check.
  return account.role == Role::administrator && !account.disabled && enabled_administrators(db) <= 1;
}

constexpr const char* kNoSuchOperator = "Оператора з таким ім'ям немає";
constexpr const char* kBadRole = "Роль оператора: administrator, dispatcher або viewer";
constexpr const char* kLastAdministrator = "Останній адміністратор має залишитися увімкненим адміністратором";
constexpr const char* kAdminStays = "Обліковий запис admin не можна видалити чи змінити його роль";

}  // namespace

json handle_whoami(const Account& account) {
  return {{"operator", {{"name", account.name}, {"role", role_name(account.role)}}}};
}

json handle_operators(Database& db) {
  json rows = json::array();
  for (const Account& account : list_accounts(db)) {
    rows.push_back({account.name, role_name(account.role), account.disabled ? 1 : 0});
  }
  return {{"operators", std::move(rows)}};
}

json handle_operator_create(const std::string& name, const json& data, Database& db) {
  if (!valid_account_name(name)) return answer(db, "Ім'я оператора: від 1 до 32 літер, цифр, '.', '_' або '-'");
  const auto role = role_in(data);
  if (!role) return answer(db, kBadRole);
  const auto password = password_in(data);
  if (!password) return answer(db, kShortPassword);
  if (find_account(db, name)) return answer(db, "Оператор з таким ім'ям вже існує");
  add_account(db, {name, *role, false}, account_channel_key(name, *password));
  return answer(db, "Оператора додано");
}

json handle_operator_role(const std::string& name, const json& data, Database& db) {
  const auto account = find_account(db, name);
  if (!account) return answer(db, kNoSuchOperator);
  const auto role = role_in(data);
  if (!role) return answer(db, kBadRole);
  // This account may be given only the administrator role, even while other administrators are
  // enabled.
  if (name == kAdminAccount && *role != Role::administrator) return answer(db, kAdminStays);
  // Storing administrator again for the last administrator passes, since it takes nothing away;
  // any other role needs the count.
  if (*role != Role::administrator && last_administrator(db, *account)) return answer(db, kLastAdministrator);
  store_role(db, name, *role);
  return answer(db, "Роль оператора змінено");
}

json handle_operator_disable(const std::string& name, const json&, Database& db) {
  const auto account = find_account(db, name);
  if (!account) return answer(db, kNoSuchOperator);
  // Must run before the write, while the account still counts as enabled. An account already
  // disabled passes and is stored as disabled again.
  if (last_administrator(db, *account)) return answer(db, kLastAdministrator);
  store_disabled(db, name, true);
  return answer(db, "Оператора вимкнено");
}

json handle_operator_enable(const std::string& name, const json&, Database& db) {
  // Enabling cannot lower the number of enabled administrators, so the account only has to exist.
  if (!find_account(db, name)) return answer(db, kNoSuchOperator);
  store_disabled(db, name, false);
  return answer(db, "Оператора увімкнено");
}

json handle_operator_password(const std::string& name, const json& data, Database& db) {
  if (!find_account(db, name)) return answer(db, kNoSuchOperator);
  const auto password = password_in(data);
  if (!password) return answer(db, kShortPassword);
  // The old password is not asked for here, unlike in handle_password_change, where an account
  // changes its own.
  store_key(db, name, account_channel_key(name, *password));
  return answer(db, "Пароль оператора змінено");
}

json handle_operator_delete(const std::string& name, const json&, Database& db) {
  const auto account = find_account(db, name);
  if (!account) return answer(db, kNoSuchOperator);
  if (name == kAdminAccount) return answer(db, kAdminStays);
  if (last_administrator(db, *account)) return answer(db, kLastAdministrator);
  delete_account(db, name);
  return answer(db, "Оператора видалено");
}

json handle_audit(const json& data, Database& db) {
  // An `operator` or `imei` that is not a string leaves that filter unset rather than failing the
  // request.
  AuditFilter filter{text_of(data, "operator"), text_of(data, "imei")};
  // A limit of -5 becomes 0 and one above kMaxAuditRows becomes kMaxAuditRows; without `limit` the
  // filter keeps its own default.
  if (data.contains("limit")) filter.limit = std::clamp<std::int64_t>(json_int64(data["limit"]), 0, kMaxAuditRows);
  return {{"audit", audit_rows(db, filter)}};
}

}  // namespace kestrin::admin
