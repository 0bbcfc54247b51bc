// User list upload (mode 04) with its reconciliation at the next LifePulse, and single user records (mode 03).
#pragma once
#include <string_view>

#include "common/User.hpp"
#include "server/link/TRAVIK.hpp"
#include "server/device/UploadFile.hpp"

namespace kestrin {

ServerError database_sync(TRAVIK& device, std::string_view message);       // mode 04
ServerError handle_user_record(TRAVIK& device, std::string_view message);  // mode 03
// At a LifePulse: makes users_<IMEI> equal to a pending upload and completes DatabaseSync.
void reconcile_upload(TRAVIK& device);

}  // namespace kestrin
