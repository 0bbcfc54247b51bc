// The read the service starts for a device whose user list it has not read: one stored DatabaseSync, queued first.
#include "server/device/UserListRead.hpp"

#include <variant>

#include "common/Common.hpp"
#include "server/device/CommandStore.hpp"
#include "server/device/DeviceLog.hpp"
#include "server/device/Messenger.hpp"
#include "server/link/TRAVIK.hpp"
#include "server/users/UserLists.hpp"

namespace kestrin {
namespace {

bool is_list_read(const QueueRecord& record) {
  const auto* command = std::get_if<Command>(&record);
  return command != nullptr && command->command == commands::code(Commands::DatabaseSync);
}

}  // namespace

void queue_first_read(TRAVIK& device) {
  if (users::list_read(device.db_conn, device.IMEI) || device.service.messenger.any_of(device.IMEI, is_list_read)) return;
  Command read{std::string(commands::code(Commands::DatabaseSync))};
  read.row_id = store_command(device.db_conn, device.row_id, read, device.now());
  device.service.messenger.append_left(device.IMEI, std::move(read));
  SPDLOG_LOGGER_INFO(device_log(), "{}User list not read yet: reading it from the device", device.prefix());
}

}  // namespace kestrin
