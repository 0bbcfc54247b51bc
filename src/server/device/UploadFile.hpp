// The short-lived file of a user list upload: one User per line, appended as frames arrive and read back in order.
#pragma once
#include <filesystem>
#include <string>
#include <vector>

#include "common/User.hpp"

namespace kestrin {

// PROGRAM_DATA_DIR/~sync_<IMEI>.txt; throws std::invalid_argument unless the IMEI is 15 decimal digits.
std::filesystem::path upload_file_path(const std::string& imei);

// Creates the file when it is missing (an upload of no users still leaves a file behind). Throws on failure.
void create_upload_file(const std::filesystem::path& path);
// Appends one record, creating the file when it is missing. Throws std::runtime_error on failure.
void db_sync_write_to_file(const User& user, const std::filesystem::path& path);
// The number of records in the file (0 when it is missing), counted no further than most + 1.
std::size_t count_upload_records(const std::filesystem::path& path, std::size_t most);
// Every record of the file, in order. Throws when the file cannot be read or a line is not a record.
std::vector<User> db_sync_load_all(const std::filesystem::path& path);

}  // namespace kestrin
