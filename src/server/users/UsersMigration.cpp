// The migration of per-device users tables: checkpoint, copy kept beside, build under a temporary name, rename.
#include "server/users/UsersMigration.hpp"

#include <cstdlib>
#include <csignal>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "common/AtomicFile.hpp"
#include "common/Locations.hpp"
#include "common/Logging.hpp"
#include "server/db/SQLiteConn.hpp"
#include "server/users/UsersTable.hpp"

namespace kestrin::users {
namespace {

constexpr std::string_view kOldPrefix = "users_";

// The columns a user keeps; its row_id is given anew, in the order of the old ones.
constexpr std::string_view kMovedColumns = std::string_view(kColumns).substr(std::string_view("row_id, ").size());

struct OldTables {
  std::vector<std::string> imeis;  // of the tables to move, in the order of the devices table, then the rest
  std::vector<std::string> left;   // tables named users_... whose suffix is no IMEI
};

OldTables old_tables(Database& db) {
  OldTables found;
  for (const auto& row : db.fetchall(
           "SELECT substr(m.name, 7) FROM sqlite_master AS m LEFT JOIN devices AS d ON d.IMEI = substr(m.name, 7)"
           " WHERE m.type = 'table' AND m.name GLOB 'users_*' ORDER BY d.row_id IS NULL, d.row_id, m.name")) {
    const std::string& suffix = as_text(row[0]);
    if (is_valid_imei(suffix)) found.imeis.push_back(suffix);
    else found.left.push_back(std::string(kOldPrefix) + suffix);
  }
  return found;
}

void remove_database_files(const std::filesystem::path& path) {
  for (const char* suffix : {"", "-wal", "-shm", "-journal"}) std::filesystem::remove(path.string() + suffix);
}

// Copies the file under a temporary name and renames it, so that `to` is either absent, or whole.
void copy_whole(const std::filesystem::path& from, const std::filesystem::path& to) {
  const std::filesystem::path copying = to.string() + ".copying";
  std::filesystem::copy_file(from, copying, std::filesystem::copy_options::overwrite_existing);
  std::filesystem::rename(copying, to);
}

// Moves each device's rows in row_id order (they get new row_ids, which count across the fleet) and drops its table
// with its indexes, all in one transaction; the number of users moved.
std::int64_t move_users(Database& db, const std::vector<std::string>& imeis) {
  std::vector<DbStatement> statements;
  for (const auto& imei : imeis) {
    const std::string table = std::string(kOldPrefix) + imei;
    statements.push_back({fmt::format("INSERT INTO {} (imei, {}) SELECT ?1, {} FROM \"{}\" ORDER BY row_id", kTable,
                                      kMovedColumns, kMovedColumns, table),
                          {imei}});
    statements.push_back({fmt::format("DROP TABLE \"{}\"", table), {}});
  }
  std::int64_t moved = 0;
  const auto changed = db.execute_transaction(statements);
  for (std::size_t i = 0; i < changed.size(); i += 2) moved += changed[i];
  return moved;
}

// A test may stop the service here, with the migrated file built and not yet in place, as a crash would.
void stop_here_when_asked() {
  if (const char* stop = std::getenv("KESTRIN_TEST_KILL_IN_MIGRATION"); stop != nullptr && *stop == '1')
    std::raise(SIGKILL);
}

}  // namespace

void migrate_users_tables(const std::filesystem::path& path) {
  const auto log = logging::get("SQLiteConn");
  const std::filesystem::path building = path.string() + ".migrating";
  remove_database_files(building);
  {
    SQLiteConnClass old(path);
    if (!old.fetchone("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'devices'")) return;
    const OldTables tables = old_tables(old);
    for (const auto& name : tables.left)
      SPDLOG_LOGGER_WARN(log, "Table {} is not a device's users table (no IMEI in its name); left as it is", name);
    if (tables.imeis.empty()) return;
    old.fetchall("PRAGMA wal_checkpoint(TRUNCATE)");
  }
  copy_whole(path, path.string() + ".before-migration");
  std::filesystem::copy_file(path, building);
  std::int64_t moved = 0;
  std::size_t devices = 0;
  {
    SQLiteConnClass migrated(building);
    create_users_table(migrated);
    const OldTables tables = old_tables(migrated);
    devices = tables.imeis.size();
    moved = move_users(migrated, tables.imeis);
    migrated.fetchall("PRAGMA wal_checkpoint(TRUNCATE)");
  }
  stop_here_when_asked();
  for (const char* suffix : {"-wal", "-shm"}) std::filesystem::remove(path.string() + suffix);
  std::filesystem::rename(building, path);
  sync_folder(path.parent_path());
  SPDLOG_LOGGER_INFO(log, "Users of {} devices moved into one table: {} users; the earlier database is kept as {}",
                     devices, moved, path.string() + ".before-migration");
}

}  // namespace kestrin::users
