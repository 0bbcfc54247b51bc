// Statements that create the database: the five fixed tables; first start, and the start of an earlier database.
#pragma once
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "server/db/Database.hpp"
#include "server/db/DatabaseSetting.hpp"

namespace kestrin {

// superuser, devices, admin_commands, users, permissions, in that order.
std::vector<std::string> get_init_db_sqls();

// Creates the database on first start (tables and the administrator row), then opens the shared connection and
// adds the tables of our own that a database made by an earlier version lacks (the audit record, the command details,
// holidays, the device users); a database with one users table per device is migrated first (see
// users::migrate_users_tables).
// The administrator password is KESTRIN_ADMIN_PASSWORD, or a random one written to
// PROGRAM_DATA_DIR/initial-admin-password (mode 0600).
std::unique_ptr<Database> open_db(const std::filesystem::path& path);
// The same for the database the setting names.
std::unique_ptr<Database> open_db(const DatabaseSetting& setting);

}  // namespace kestrin
