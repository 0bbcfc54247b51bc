// Service.conf goes through the shared reader and writer; the password change stores only the new channel key.
#include "server/admin/SettingsHandlers.hpp"

#include "common/Locations.hpp"
#include "common/ServerConfig.hpp"
#include "common/utils/passwd.hpp"
#include "server/admin/HandlerSupport.hpp"

namespace kestrin::admin {
namespace {

nlohmann::json message(std::string_view text) { return {{"message", text}}; }

}  // namespace

nlohmann::json handle_config() { return {{"config", nlohmann::json(get_server_config())}}; }

bool handle_config_edit(const nlohmann::json& data) {
  if (!data.contains("host") || !data.contains("port") || !data.contains("gui_port")) {
    log_key_error(data);
    return false;
  }
  ConfigMap config = get_server_config();  // keys of its own, such as `database`, stay as they are
  for (const char* key : {"host", "port", "gui_port"}) config[key] = ConfigMap(data[key]);
  write_server_config(locations().SERVICE_CONF_PATH, config);
  return true;
}

nlohmann::json handle_password_change(const nlohmann::json& data, Database& db, const Account& account) {
  const auto stored = stored_key(db, account.name);
  if (!stored) return message("Помилка при зміні паролю");
  if (!check_account_password(account.name, data["password"].get<std::string>(), *stored)) {
    return message("Неправильний пароль");
  }
  const auto next = data["new_password"].get<std::string>();
  if (!long_enough_password(next)) return message(kShortPassword);
  return store_key(db, account.name, account_channel_key(account.name, next)) ? message("Пароль змінено")
                                                                              : message("Помилка при зміні паролю");
}

}  // namespace kestrin::admin
