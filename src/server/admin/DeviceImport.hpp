// Admin request `devices/import`: many devices registered with one request.
#pragma once
#include <nlohmann/json.hpp>

#include "server/db/Database.hpp"

namespace kestrin::admin {

// `devices`: a list of [IMEI, name] pairs (the name may be left out), at most devices_file::kMaxDevices.
// Registers every IMEI not registered yet (each as devices/{IMEI}/create would, a few devices per transaction)
// and answers the device list with "Додано пристроїв: N, пропущено: M" (M: registered already or repeated in the
// list). An entry that is not a 15-digit IMEI refuses the whole request, with an `info_msg` naming the first one.
nlohmann::json handle_devices_import(const nlohmann::json& data, Database& db);

}  // namespace kestrin::admin
