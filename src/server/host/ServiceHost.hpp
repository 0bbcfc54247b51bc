// Hosting of the service process: the service command line (systemd) in service mode, `main` in console mode.
#pragma once
#include <string>
#include <vector>

namespace kestrin {

enum class RunMode { Service, Console };

// True for `--help` or `-h` alone: the usage goes to standard output before any data folder is touched.
bool help_requested(const std::vector<std::string>& args);
void print_usage();

// The service log file when the service runs hosted (service mode, no arguments), else standard error.
void setup_service_logging(RunMode mode, const std::vector<std::string>& args);

// Runs the process and returns its exit status. Service mode: no arguments runs the service in the foreground;
// install [--startup delayed], remove, start, stop, debug; anything else prints the usage (status 2).
// Console mode: the endpoint from Service.conf beside the executable, then `main`.
int host_service(RunMode mode, const std::vector<std::string>& args);

}  // namespace kestrin
