// Moves the users of a database of the earlier layout (one table users_<IMEI> per device) into the one users
// table, at start, before the service opens the database.
#pragma once
#include <filesystem>

namespace kestrin::users {

// When the database at `path` holds per-device users tables, keeps a copy of it as `<path>.before-migration`,
// builds the migrated database as `<path>.migrating` and renames it into place: killed at any moment, it leaves
// the old database usable, and the next start migrates again. Tables whose suffix is not a valid IMEI are left
// and logged. A database without such tables is not touched.
void migrate_users_tables(const std::filesystem::path& path);

}  // namespace kestrin::users
