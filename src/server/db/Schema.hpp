// Statements that create the database: the five fixed tables and one users table per device; first start.
#pragma once
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "server/db/SQLiteConn.hpp"

namespace kestrin {

// superuser, devices, admin_commands, users, permissions, in that order.
std::vector<std::string> get_init_db_sqls();

// Create users_<IMEI>, then action_index_<IMEI>, then user_type_index_<IMEI>.
// Throws std::invalid_argument unless the IMEI is exactly 15 decimal digits.
std::vector<std::string> get_new_device_sql(const std::string& imei);

// "users_<IMEI>" for a valid IMEI; throws std::invalid_argument otherwise.
std::string users_table(const std::string& imei);

// Creates the database on first start (tables and the administrator row), then opens the shared connection and
// adds the tables of our own that a database made by an earlier version lacks (the audit record, the command details, holidays).
// The administrator password is KESTRIN_ADMIN_PASSWORD, or a random one written to
// PROGRAM_DATA_DIR/initial-admin-password (mode 0600).
std::unique_ptr<SQLiteConnClass> open_db(const std::filesystem::path& path);

}  // namespace kestrin
