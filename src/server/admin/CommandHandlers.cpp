// Device commands: a command is stored before it is queued, so a failed write queues nothing; a cancel marks a
// waiting command cancelled in the table, which decides against a send recorded at the same moment, and then takes it
// out of its queue, here or on the gateway that holds the device.
#include "server/admin/CommandHandlers.hpp"

#include <optional>

#include <spdlog/fmt/fmt.h>

#include "server/fleet/FleetBus.hpp"
#include "server/device/CommandStore.hpp"
#include "server/admin/HandlerSupport.hpp"

namespace kestrin::admin {
namespace {

using json = nlohmann::json;

json command_list(const std::string& imei, Database& db) {
  json list = json::array();
  for (DbRow& row : device_commands(db, imei)) {
    json entry = row_to_json(row);
    entry[3] = std::string(status_word(as_int(row[3])));
    list.push_back(std::move(entry));
  }
  return list;
}

json only_waiting(const std::string& what) {
  return {{"info_msg", what + ": скасувати можна лише команду, яка очікує в черзі"}};
}

// The cancel's own answer: status_msg when the command was cancelled, else info_msg saying why not.
json cancel(const std::string& imei, const std::string& row_text, Database& db, ServiceState& service) {
  const auto device = device_row_id(db, imei);
  const auto row_id = parse_id(row_text);
  const auto found = device && row_id ? find_command(db, *device, *row_id) : std::nullopt;
  if (!found) return {{"info_msg", fmt::format("Команду {} пристрою {} не знайдено", row_text, imei)}};
  const std::string handed = fmt::format("Команду '{}' вже передано пристрою {}", found->command, imei);
  if (found->status == CommandStatus::sent) return only_waiting(handed);
  if (found->status != CommandStatus::waiting)
    return only_waiting(fmt::format("Команду '{}' пристрою {} вже завершено", found->command, imei));
  const std::string cancelled = fmt::format("Команду '{}' пристрою {} скасовано", found->command, imei);
  if (!mark_cancelled(db, *device, *row_id, cancelled, Clock::now())) return only_waiting(handed);
  service.messenger.remove_if(imei, is_command(*row_id));
  if (service.fleet) service.fleet->command_cancelled(imei, *row_id);
  return {{"status_msg", cancelled}};
}

}  // namespace

json handle_command(const std::string& imei, const json& data, Database& db, const std::string& client,
                    ServiceState& service) {
  if (!data.contains("command")) {
    log_key_error(data);
    return json::object();
  }
  Command command{data["command"].get<std::string>(),
                  data.contains("payload") ? data["payload"].get<std::string>() : std::string(), kCommandSends};
  // A device that is not registered has no history: its command waits in memory only.
  command.client = client;
  if (const auto device = device_row_id(db, imei)) command.row_id = store_command(db, *device, command, Clock::now());
  const std::string code = command.command;
  if (service.fleet && command.row_id != 0) {
    service.fleet->command_stored(imei, command.row_id, client);
  } else {
    service.messenger.append(imei, std::move(command));
  }
  return {{"status_msg", "Надсилання команди '" + code + "' пристрою " + imei + "..."}};
}

json handle_commands(const std::string& imei, const json&, Database& db) {
  return {{"commands_" + imei, command_list(imei, db)}};
}

json handle_command_cancel(const std::string& imei, const std::string& row_id, Database& db,
                           ServiceState& service) {
  json response = cancel(imei, row_id, db, service);
  response["commands_" + imei] = command_list(imei, db);
  return response;
}

}  // namespace kestrin::admin
