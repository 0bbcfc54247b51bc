// Global options come before the command; failures of the channel map to distinct exit statuses.
#include "Dispatch.hpp"

#include <iostream>
#include <map>

#include "Commands.hpp"
#include "common/ServerConfig.hpp"
#include "common/ipc/Errors.hpp"

namespace kestrinctl {
namespace {

constexpr const char* kMainHelp = R"(Usage: kestrinctl [--port P] [--json] <command> ...

Administers a running Kestrin service over its admin channel (127.0.0.1).

Global options:
  --port P    the admin channel port (default: KESTRIN_ADMIN_PORT, else 6000)
  --json      print results as JSON for scripts instead of tables
  --help      this text; every command has its own --help

Commands:
  devices list|add|rename|delete|import   registered devices
  users list|add|edit|delete|import|export    the users of a device
  events list|clear                       the event log of a device
  command IMEI <device command>           queue a command for a device
  config show|set                         the service's Service.conf
  password change                         the administrator password
  request '<JSON>' | -                    one raw request; prints the raw response

The login password comes from KESTRIN_PASSWORD or is asked for on the terminal without echo.
Messages from the service go to standard error.

Exit status: 0 done, 1 refused, 2 password not accepted, 3 service not reachable, 4 connection lost,
64 bad command line.
)";

using Group = int (*)(Session&, Args&);

const std::map<std::string, Group>& groups() {
  static const std::map<std::string, Group> table{
      {"devices", devices_command}, {"users", users_command},       {"events", events_command},
      {"command", send_command},    {"config", config_command},     {"password", password_command},
      {"request", request_command},
  };
  return table;
}

int dispatch(const std::vector<std::string>& words) {
  Args args(words, kMainHelp);
  unsigned short port = kestrin::admin_port();
  bool json_output = false;
  for (;;) {
    const std::string word = args.take("command");
    if (word == "--json") {
      json_output = true;
    } else if (word == "--port") {
      const auto value = parse_int(args.take("port after --port"), "--port");
      if (value < 1 || value > 65535) throw UsageError("--port must be 1 to 65535");
      port = static_cast<unsigned short>(value);
    } else {
      const auto group = groups().find(word);
      if (group == groups().end()) throw UsageError("unknown command '" + word + "'");
      Session session(port, json_output);
      return group->second(session, args);
    }
  }
}

int fail(int status, const std::string& what) {
  std::cerr << "kestrinctl: " << what << '\n';
  return status;
}

}  // namespace

int run(const std::vector<std::string>& words) {
  try {
    return dispatch(words);
  } catch (const HelpRequested& help) {
    std::cout << help.text;
    return kOk;
  } catch (const UsageError& error) {
    return fail(kUsage, std::string(error.what()) + " (see kestrinctl --help)");
  } catch (const Refusal& error) {
    return fail(kRefused, error.what());
  } catch (const kestrin::ipc::AuthenticationFailed& error) {
    return fail(kAuthRejected, std::string(error.what()) + " (wrong password?)");
  } catch (const kestrin::ipc::ConnectionRefused& error) {
    return fail(kConnRefused, std::string(error.what()) + " (is the service running?)");
  } catch (const kestrin::ipc::ChannelError& error) {
    return fail(kConnLost, std::string(error.what()) + " (the service did not complete the request)");
  } catch (const std::exception& error) {
    return fail(kRefused, error.what());
  }
}

}  // namespace kestrinctl
