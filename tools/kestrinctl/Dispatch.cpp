// Global options come before the command; failures of the channel map to distinct exit statuses.
#include "Dispatch.hpp"

#include <cstdlib>
#include <iostream>
#include <map>

#include "Commands.hpp"
#include "common/ServerConfig.hpp"
#include "common/ipc/Errors.hpp"
#include "common/utils/passwd.hpp"

namespace kestrinctl {
namespace {

// Reads the global options, finds the command in a table and calls its function with a Session and
// the words still unread. Errors travel as exceptions from any depth up to run(), which prints
// them and picks the exit status. One Args cursor serves both levels: it starts with this help
// text, and a command replaces it with its own. Options after the command word therefore belong to
// the command, not to this loop.
constexpr const char* kMainHelp = R"(Usage: kestrinctl [--port P] [--operator NAME] [--json] <command> ...

Administers a running Kestrin service over its admin channel (127.0.0.1).

Global options:
  --port P           the admin channel port (default: KESTRIN_ADMIN_PORT, else 6000)
  --operator NAME    the account to log in as (default: KESTRIN_OPERATOR, else admin)
  --json             print results as JSON for scripts instead of tables
  --help             this text; every command has its own --help

Commands:
  devices list|add|rename|delete|import|links    registered devices; the gateways that hold their links
  users list|add|edit|delete|import|export    the users of a device
  events list|clear                       the event log of a device
  people find|add|delete|replace          one person across all devices
  holidays [list|set|add|remove]          the fleet's holidays (commercial users are off duty)
  alerts [--all] | ack ID | settings      open alerts (offline, low balance or voltage, device errors)
  command IMEI <device command>           queue a command for a device
  commands IMEI | cancel IMEI ID          a device's command history; cancel a waiting command
  config show|set                         the service's Service.conf
  password change                         the password of the account logged in as
  whoami                                  the account logged in as, and its role
  operators list|add|role|disable|enable|password|delete    operator accounts (administrators)
  audit [--operator N] [--imei I] [--limit K]    the record of who did what (administrators)
  request '<JSON>' | -                    one raw request; prints the raw response
  watch [--count N] [--wait S]            follow the changes of devices, alerts and messages as they happen

The login password comes from KESTRIN_PASSWORD or is asked for on the terminal without echo.
Messages from the service go to standard error.

Exit status: 0 done, 1 refused, 2 password not accepted, 3 service not reachable, 4 connection lost,
64 bad command line.
)";

using Group = int (*)(Session&, Args&);

// Maps a command word to its function, built on the first call and kept for the life of the
// process. A new command needs an entry here as well as a line in kMainHelp.
const std::map<std::string, Group>& groups() {
  static const std::map<std::string, Group> table{
      {"devices", devices_command}, {"users", users_command},       {"events", events_command},
      {"command", send_command},    {"commands", commands_command}, {"config", config_command},
      {"password", password_command}, {"request", request_command}, {"whoami", whoami_command},
      {"operators", operators_command}, {"audit", audit_command},   {"people", people_command},
      {"holidays", holidays_command}, {"alerts", alerts_command},   {"watch", watch_command},
  };
  return table;
}

std::string default_operator() {
  const char* name = std::getenv("KESTRIN_OPERATOR");
  // A variable that is set but empty counts as unset, so the account name does not silently become
  // an empty string.
  return name != nullptr && *name != '\0' ? name : std::string(kestrin::kAdminAccount);
}

int dispatch(const std::vector<std::string>& words) {
  Args args(words, kMainHelp);
  // Defaults are settled first, so an option on the command line overrides them, and the last one
  // wins when it is repeated.
  unsigned short port = kestrin::admin_port();
  bool json_output = false;
  std::string operator_name = default_operator();
  // Each turn takes one word, plus a value where the option has one. With `--json --port 7000
  // devices list` the first two turns set json_output and port, and the third finds `devices` and
  // returns, leaving `list` for the command. Running out of words makes take() throw "missing
  // command".
  for (;;) {
    const std::string word = args.take("command");
    if (word == "--json") {
      json_output = true;
    } else if (word == "--port") {
      const auto value = parse_int(args.take("port after --port"), "--port");
      // The range is checked on the 64-bit value, before the cast: 65537 would otherwise wrap to
      // port 1.
      if (value < 1 || value > 65535) throw UsageError("--port must be 1 to 65535");
      port = static_cast<unsigned short>(value);
    } else if (word == "--operator") {
      operator_name = args.take("account name after --operator");
    } else {
      const auto group = groups().find(word);
      if (group == groups().end()) throw UsageError("unknown command '" + word + "'");
      // Created only once the command is known, so a mistyped command fails without a Session.
      Session session(port, json_output, operator_name);
      return group->second(session, args);
    }
  }
}

int fail(int status, const std::string& what) {
  std::cerr << "kestrinctl: " << what << '\n';
  return status;
}

}  // namespace

// Gives every outcome its exit status. UsageError and Refusal derive from std::exception, so their
// handlers must stay above the last one, or a usage error would end as 1 and not 64. HelpRequested
// derives from nothing and needs its own handler to be caught at all; its text goes to standard
// output because asking for help is a success.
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
    // Collects what has no status of its own, such as the json library's exception when at() finds
    // a key or field missing.
    return fail(kRefused, error.what());
  }
}

}  // namespace kestrinctl
