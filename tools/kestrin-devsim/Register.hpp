// Creates the simulated devices in the service through the admin channel before the simulation starts.
#pragma once
#include "Options.hpp"
#include "Output.hpp"

namespace kestrin::devsim {

// Adds every device of the options that the service does not hold yet, with `devices/import` requests of
// devices_file::kMaxDevices devices each; throws std::runtime_error when the
// admin channel refuses or cannot be reached. Port: --admin-port, else $KESTRIN_ADMIN_PORT, else 6000;
// password: $KESTRIN_PASSWORD. Prints how many were created and how long the requests took (the channel key is
// derived before the clock starts).
void register_devices(const Options& options, const Output& output);

}  // namespace kestrin::devsim
