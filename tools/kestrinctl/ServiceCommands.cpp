// kestrinctl config and password: the service's Service.conf and the password of the account logged in as.
#include <iostream>

#include "Commands.hpp"
#include "Output.hpp"
#include "Password.hpp"

namespace kestrinctl {
namespace {

constexpr const char* kConfigHelp = R"(Usage: kestrinctl [--port P] [--json] config <command>

Commands:
  show                       the service's Service.conf (host, port, gui_port)
  set HOST PORT GUI_PORT     write Service.conf; the service uses it at its next start in console mode
)";

// The length rule for the new password is not checked in password_command; the service's answer
// decides whether the change was made.
constexpr const char* kPasswordHelp = R"(Usage: kestrinctl [--port P] [--operator NAME] password change

Changes the password of the account logged in as (at least 8 characters). The current and the new password
come from KESTRIN_PASSWORD and KESTRIN_NEW_PASSWORD, or are asked for on the terminal without echo. For the
account admin the running service keeps accepting the old password until it starts again; any other
account's new password holds at once.
)";

}  // namespace

int config_command(Session& session, Args& args) {
  args.set_help(kConfigHelp);
  const std::string action = args.take("config command");
  if (action == "show") {
    args.finish();
    // Showing and setting use the same path: a request without the three fields reads the
    // configuration, and one with them writes it. at() throws if the answer has no "config".
    const nlohmann::json config = session.call({{"path", "config"}}).at("config");
    if (session.json_output()) {
      print_json(config);
    } else {
      for (const char* key : {"host", "port", "gui_port"}) {
        // The contains check is required because config is const, and [] on a const object must
        // not be used with a missing key. A missing setting prints as an empty value.
        std::cout << key << ": " << (config.contains(key) ? cell(config[key]) : "") << '\n';
      }
    }
    return kOk;
  }
  if (action != "set") throw UsageError("unknown config command '" + action + "'");
  nlohmann::json request{{"path", "config"}};
  // The order of the names is the order of the words on the command line, HOST PORT GUI_PORT. Each
  // value is sent as typed, without being parsed as a number here.
  for (const char* key : {"host", "port", "gui_port"}) request[key] = args.take(key);
  args.finish();
  session.call(request);
  return kOk;
}

int password_command(Session& session, Args& args) {
  args.set_help(kPasswordHelp);
  if (args.take("password command") != "change") throw UsageError("the password command is 'change'");
  args.finish();
  // Both passwords are read before any request goes out, so a mismatch between the typed new ones
  // ends the command with nothing sent.
  const std::string current = read_secret("KESTRIN_PASSWORD", "Current password: ");
  const std::string next = read_new_password("New password: ");
  // Sets the channel key from the password just read. Without this, the first request would find
  // no key and Session::key would ask for the same password again.
  session.use_password(current);
  const nlohmann::json response =
      session.call({{"path", "change_password"}, {"password", current}, {"new_password", next}});
  if (session.json_output()) print_json(response);
  // Success is recognised by this exact text, so it must stay the same as the service's message.
  // Any other answer, or none, ends in a Refusal; the message itself was already printed by call.
  if (response.value("message", "") != "Пароль змінено") throw Refusal("the password was not changed");
  return kOk;
}

}  // namespace kestrinctl
