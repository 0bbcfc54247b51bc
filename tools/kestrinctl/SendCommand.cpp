// kestrinctl command: queue a device command, as the console's users view does.
#include <map>

#include "Commands.hpp"
#include "Output.hpp"

namespace kestrinctl {
namespace {

constexpr const char* kCommandHelp = R"(Usage: kestrinctl [--port P] [--json] command IMEI <command>

Commands (the device gets it at its next report, with up to three sends):
  sync-users          upload the device's user list to the service
  time-sync           set the device's clock
  balance             ask for the SIM balance
  firmware-version    ask for the firmware version
  update-firmware     update the firmware to the newest version
  amr                 download the AMR file
  delete-all-users    delete every user on the device
  at "TEXT"           send a modem (AT) command
)";

// Built on the first call and shared afterwards. The codes are sent as text, so "at" goes out as
// the two characters 0a and not as one byte. Names must match exactly, including case.
const std::map<std::string, std::string>& codes() {
  static const std::map<std::string, std::string> table{
      {"sync-users", "04"}, {"time-sync", "06"}, {"balance", "09"},          {"firmware-version", "05"},
      {"update-firmware", "08"}, {"amr", "07"}, {"delete-all-users", "03"}, {"at", "0a"},
  };
  return table;
}

}  // namespace

int send_command(Session& session, Args& args) {
  args.set_help(kCommandHelp);
  const std::string imei = parse_imei(args.take("IMEI"));
  const std::string name = args.take("command");
  const auto code = codes().find(name);
  if (code == codes().end()) throw UsageError("unknown device command '" + name + "'");
  // The path carries the checked IMEI and the body carries the code, not the name the user typed.
  // The length of 3 given for the ending below is needed because a string built from the bare
  // literal would stop before the NUL; "AT" thus becomes five bytes.
  nlohmann::json request{{"path", "devices/" + imei + "/send_command"}, {"command", code->second}};
  // The modem takes the text ended by CR LF and one NUL, as the console sends it.
  if (name == "at") request["payload"] = args.take("AT text") + std::string("\r\n\0", 3);
  // Comes after the AT text has been taken, since that word is an argument of this one command and
  // would otherwise be left over.
  args.finish();
  const nlohmann::json response = session.call(request);
  // Printed before the check, so with --json the caller sees the response even when the command is
  // then refused.
  if (session.json_output()) print_json(response);
  // The presence of status_msg is the sign that the command was queued. Its text has already gone
  // to stderr in Session::call.
  if (!response.contains("status_msg")) throw Refusal("the service did not take the command");
  return kOk;
}

}  // namespace kestrinctl
