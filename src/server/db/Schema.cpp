// The database's tables, the first start that creates the file, and the start that brings an earlier one up to date.
#include "server/db/SQLiteConn.hpp"
#include "server/db/Schema.hpp"

#include <openssl/rand.h>

#include <stdexcept>

#include "common/AtomicFile.hpp"
#include "common/Locations.hpp"
#include "common/Logging.hpp"
#include "common/Time.hpp"
#include "common/utils/passwd.hpp"
#include "server/admin/Audit.hpp"
#include "server/device/CommandStore.hpp"
#include "server/device/Holidays.hpp"
#include "server/alerts/AlertSettings.hpp"
#include "server/alerts/AlertStore.hpp"
#include "server/users/UserLists.hpp"
#include "server/users/UsersMigration.hpp"
#include "server/users/UsersTable.hpp"

namespace kestrin {
namespace {

constexpr std::size_t kGeneratedPasswordLength = 20;

// A random password of letters and digits, drawn without modulo bias.
std::string random_password() {
  static constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  constexpr unsigned limit = 256 - 256 % alphabet.size();
  std::string password;
  while (password.size() < kGeneratedPasswordLength) {
    unsigned char byte = 0;
    if (RAND_bytes(&byte, 1) != 1) throw std::runtime_error("RAND_bytes failed");
    if (byte < limit) password.push_back(alphabet[byte % alphabet.size()]);
  }
  return password;
}

// KESTRIN_ADMIN_PASSWORD, or a generated password left in the data folder for the operator.
std::string initial_admin_password(const std::shared_ptr<spdlog::logger>& log) {
  if (const char* configured = std::getenv("KESTRIN_ADMIN_PASSWORD"); configured != nullptr && *configured != '\0')
    return configured;
  const auto path = locations().PROGRAM_DATA_DIR / "initial-admin-password";
  std::string password = random_password();
  replace_file(path, password + "\n", 0600);
  SPDLOG_LOGGER_WARN(log, "The initial administrator password was written to {}", path.string());
  return password;
}

// Removes a database file with its write-ahead log and index, as a crash may have left them.
void remove_database_files(const std::filesystem::path& path) {
  for (const char* suffix : {"", "-wal", "-shm", "-journal"}) std::filesystem::remove(path.string() + suffix);
}

// The tables and the administrator row in one transaction; a create statement that fails is logged and skipped.
void create_schema(Database& creator, const Bytes& admin_key, const std::shared_ptr<spdlog::logger>& log) {
  creator.execute("BEGIN IMMEDIATE");
  for (const auto& sql : get_init_db_sqls()) {
    try {
      creator.execute(sql);
    } catch (const DatabaseError& error) {
      SPDLOG_LOGGER_ERROR(log, "{}\n{}", error.what(), logging::trace(error));
    }
  }
  creator.execute("INSERT INTO users (user_name, password, is_superuser, disabled) VALUES (?, ?, ?, ?)",
                  {std::string("admin"), admin_key, std::int64_t{1}, std::int64_t{0}});
  creator.execute("COMMIT");
}

// The database is built under a temporary name and renamed into place once whole, so a start interrupted at any
// moment leaves either no database (the next start creates it again) or a complete one.
void create_database(const std::filesystem::path& path, const std::shared_ptr<spdlog::logger>& log) {
  const Bytes admin_key = hash_password_ipc(initial_admin_password(log));
  const std::filesystem::path building = path.string() + ".creating";
  remove_database_files(building);
  {
    SQLiteConnClass creator(building);
    create_schema(creator, admin_key, log);
  }
  std::filesystem::rename(building, path);
  sync_folder(path.parent_path());
}

// The tables of our own (the device users among them), added to a database made before them; a file that holds no Kestrin tables (no `devices`)
// is left as it is.
void add_own_tables(Database& db) {
  if (!db.fetchone("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'devices'")) return;
  admin::create_audit_table(db);
  create_command_tables(db);
  prepare_holidays(db, local_datetime_text().substr(0, 10));
  alerts::create_alerts_table(db);
  alerts::create_settings_table(db);
  users::create_users_table(db);
  users::create_user_lists_table(db);
}

}  // namespace

std::vector<std::string> get_init_db_sqls() {
  return {
      "CREATE TABLE superuser (row_id INTEGER PRIMARY KEY, name TEXT NOT NULL UNIQUE, password BLOB NOT NULL, "
      "ask_password INTEGER NOT NULL DEFAULT 1)",
      "CREATE TABLE devices (row_id INTEGER PRIMARY KEY, IMEI TEXT NOT NULL UNIQUE, name TEXT DEFAULT '', "
      "connection INTEGER NOT NULL DEFAULT 0, balance TEXT NOT NULL DEFAULT 0.00, "
      "voltage TEXT NOT NULL DEFAULT 0.00, update_time TEXT DEFAULT NULL)",
      "CREATE TABLE admin_commands (row_id INTEGER PRIMARY KEY, device_row_id INTEGER NOT NULL, "
      "command TEXT NOT NULL, progress INTEGER NOT NULL DEFAULT 0, result TEXT, status INTEGER DEFAULT 0, "
      "FOREIGN KEY (device_row_id) REFERENCES devices (row_id))",
      "CREATE TABLE users (row_id INTEGER PRIMARY KEY, user_name TEXT NOT NULL UNIQUE, password BLOB NOT NULL, "
      "is_superuser INTEGER DEFAULT 0, disabled INTEGER DEFAULT 0, ask_password INTEGER NOT NULL DEFAULT 1)",
      "CREATE TABLE permissions (row_id INTEGER PRIMARY KEY, user_id INTEGER NOT NULL, perm_name NOT NULL)",
  };
}

std::unique_ptr<Database> open_db(const std::filesystem::path& path) {
  if (!std::filesystem::exists(path)) {
    const auto log = logging::get("SQLiteConn");
    SPDLOG_LOGGER_ERROR(log, "Database does not exist!");
    create_database(path, log);
  } else {
    users::migrate_users_tables(path);
  }
  auto db = std::make_unique<SQLiteConnClass>(path);
  add_own_tables(*db);
  return db;
}

std::unique_ptr<Database> open_db(const DatabaseSetting& setting) {
  if (setting.is_postgresql()) throw DatabaseError("PostgreSQL is not supported by this build");
  return open_db(setting.file);
}

}  // namespace kestrin
