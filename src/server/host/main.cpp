// Entry of KestrinServer (service mode) and KestrinServer-console: data folders, logging, then hosting.
#include <string>
#include <vector>

#include "common/Locations.hpp"
#include "server/host/ServiceHost.hpp"

#ifndef RUN_AS_WIN_SERVICE
#define RUN_AS_WIN_SERVICE 1
#endif

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (kestrin::help_requested(args)) {
    kestrin::print_usage();
    return 0;
  }
  kestrin::init_locations();
  constexpr auto mode = RUN_AS_WIN_SERVICE ? kestrin::RunMode::Service : kestrin::RunMode::Console;
  kestrin::setup_service_logging(mode, args);
  return kestrin::host_service(mode, args);
}
