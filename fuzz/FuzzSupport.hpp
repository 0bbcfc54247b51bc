// Shared set-up of the fuzz targets: a private data folder, quiet logging, and a database with one device.
#pragma once
#include <memory>
#include <string>

#include "server/db/Database.hpp"

namespace kestrin::fuzz {

// The IMEI of the one registered device.
inline const std::string device_imei = "350000000000001";

// Once per process: ALLUSERSPROFILE in a fresh temporary folder (on /dev/shm when it exists, so that commits
// are cheap), data locations, logging above critical only.
void init_process();

// The database of the data folder, created on first use with `device_imei` registered.
Database& database();

}  // namespace kestrin::fuzz
