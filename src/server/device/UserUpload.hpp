// User list upload (mode 04) with its reconciliation at LifePulse step b, and single user records (mode 03).
#pragma once
#include <filesystem>
#include <string_view>
#include <vector>

#include "common/User.hpp"
#include "server/TRAVIK.hpp"

namespace kestrin {

ServerError database_sync(TRAVIK& device, std::string_view message);       // mode 04
ServerError handle_user_record(TRAVIK& device, std::string_view message);  // mode 03
// Step b: makes users_<IMEI> equal to a pending upload and completes DatabaseSync.
void reconcile_upload(TRAVIK& device);

void db_sync_write_to_file(const User& user, const std::filesystem::path& path);
std::vector<User> db_sync_load_all(const std::filesystem::path& path);

}  // namespace kestrin
