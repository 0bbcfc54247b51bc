// PLACEHOLDER until the user list upload lands.
#include "server/device/UserUpload.hpp"
namespace kestrin {
ServerError database_sync(TRAVIK&, std::string_view) { return ServerError::No_Error; }
ServerError handle_user_record(TRAVIK&, std::string_view) { return ServerError::No_Error; }
void reconcile_upload(TRAVIK&) {}
void db_sync_write_to_file(const User&, const std::filesystem::path&) {}
std::vector<User> db_sync_load_all(const std::filesystem::path&) { return {}; }
}  // namespace kestrin
