// The process around Server: logging destination, the service command line, and the two ways of running `main`.
#include "server/host/ServiceHost.hpp"

#include <syslog.h>

#include <iostream>

#include "common/Locations.hpp"
#include "common/Logging.hpp"
#include "server/host/Server.hpp"
#include "server/host/SystemdUnit.hpp"

namespace kestrin {
namespace {

// Picks how the process runs from its mode and arguments, and turns the outcome into an exit
// status. host_service sends console mode to run_console, service mode without arguments to
// run_service, and any other service command line to service_command, whose debug verb leads back
// to run_service. Both ways of serving end in run_main, which builds the shared state and the
// Server for that one run. Logging has to be set up before host_service, because these paths
// report their failures through it.
constexpr const char* kUsage =
    "Usage: KestrinServer [options] install|remove|start|stop|debug\n"
    "  (no arguments)            run the service in the foreground, as systemd does\n"
    "  install [--startup delayed]  install the systemd unit (delayed: start two minutes after boot)\n"
    "  remove                    disable and delete the systemd unit\n"
    "  start, stop               start or stop the installed service\n"
    "  debug                     run the service in this console, logging to standard error\n";

std::string joined(const std::vector<std::string>& args) {
  std::string out;
  // The space goes in only once there is text before it: {"install", "--startup"} gives "install
  // --startup", and no arguments give an empty string.
  for (const auto& arg : args) out += (out.empty() ? "" : " ") + arg;
  return out;
}

// The platform's entry that the service has started.
void report_started() {
  openlog(kServiceName, LOG_PID, LOG_DAEMON);
  syslog(LOG_INFO, "The %s service has started.", kServiceName);
  closelog();
}

// Server::main with the given options; a failure escaping it is logged at ERROR and the status is 1.
int run_main(ServerOptions options) {
  try {
    // Declared before the server, so that it is destroyed after it: the server keeps a reference
    // to it.
    ServiceState state;
    Server server(std::move(options), state);
    return server.main();
  } catch (const std::exception& error) {
    SPDLOG_LOGGER_ERROR(logging::get("KestrinServer"), "{}", error.what());
    return 1;
  }
}

// The service as systemd (or `debug`) runs it: start, the started entry, `main`; a failure escaping it is logged.
int run_service(const std::vector<std::string>& args) {
  const auto log = logging::get("KestrinServer");
  SPDLOG_LOGGER_DEBUG(log, "Command line: {}", joined(args));
  SPDLOG_LOGGER_DEBUG(log, "Start signal");
  report_started();
  return run_main(service_options());
}

int run_console() {
  ServerOptions options;
  // The options need their own try, since they are built before run_main and its handler: a
  // Service.conf that cannot be used ends the run with status 1 before any Server exists.
  try {
    options = console_options();
  } catch (const std::exception& error) {
    SPDLOG_LOGGER_CRITICAL(logging::get("KestrinServer"), "{}", error.what());
    return 1;
  }
  return run_main(std::move(options));
}

int service_command(const std::vector<std::string>& args) {
  // Needs at least one argument; host_service calls this only with a non-empty list.
  const std::string& verb = args.front();
  const bool delayed = args.size() == 3 && args[1] == "--startup" && args[2] == "delayed";
  try {
    // The link /proc/self/exe gives the running binary's full path, so the unit does not depend on
    // the directory or spelling the command was typed with.
    if (verb == "install" && (args.size() == 1 || delayed))
      return install_service(std::filesystem::read_symlink("/proc/self/exe"), delayed);
    if (args.size() == 1 && verb == "remove") return remove_service();
    if (args.size() == 1 && (verb == "start" || verb == "stop")) return systemctl_service(verb);
    if (args.size() == 1 && verb == "debug") return run_service(args);
  } catch (const std::exception& error) {
    std::cerr << error.what() << "\n";
    return 1;
  }
  // Reached by unknown verbs and by known ones with surplus words, such as "stop now" or "install
  // --startup auto".
  std::cerr << kUsage;
  return 2;
}

}  // namespace

bool help_requested(const std::vector<std::string>& args) {
  return args.size() == 1 && (args.front() == "--help" || args.front() == "-h");
}

void print_usage() { std::cout << kUsage; }

void setup_service_logging(RunMode mode, const std::vector<std::string>& args) {
  // The debug verb runs the same service but counts as an argument, so its log stays on the
  // console.
  const bool hosted = mode == RunMode::Service && args.empty();
  const auto threshold = logging::threshold_from_env(spdlog::level::info);
  logging::setup(hosted ? std::optional(locations().LOG_DIR / "Service.log") : std::nullopt, threshold);
}

int host_service(RunMode mode, const std::vector<std::string>& args) {
  if (mode == RunMode::Console) return run_console();
  return args.empty() ? run_service(args) : service_command(args);
}

}  // namespace kestrin
