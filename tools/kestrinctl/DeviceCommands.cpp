// kestrinctl devices: list, add, rename, delete, import, and the gateways that hold their links.
#include <iostream>

#include "Commands.hpp"
#include "Output.hpp"

namespace kestrinctl {
namespace {

// Picks a device action from the first word, checks the remaining words, sends the request and
// prints the answer. Calls to finish() come before the requests, so a surplus word stops the
// command while nothing has been changed. Adding, renaming and deleting share expect_device_list,
// which takes a returned `deviceList` as the sign of success. Import and links are handed to
// functions of their own.
constexpr const char* kDevicesHelp = R"(Usage: kestrinctl [--port P] [--json] devices <command>

Commands:
  list                 the registered devices
  add IMEI [NAME]      register a device (refused when the IMEI exists)
  rename IMEI NAME     give a device a new name
  delete IMEI          delete a device and its users (its event log stays)
  import FILE|-        register the devices of a CSV file of IMEI,name lines (- for standard input);
                       registered IMEIs are skipped, and nothing is sent when a line is not a device
  links [IMEI]         the gateway that holds each linked device's link and since when (or the one device's)
)";

int show_devices(Session& session, const nlohmann::json& list) {
  if (session.json_output()) {
    print_json(list);
    return kOk;
  }
  std::vector<TextRow> rows;
  for (const auto& device : list) {
    // Fields are read by position, so this order must match the service's rows. at() throws on a
    // row that is too short, and run() turns that into exit status 1. Field 3 is a number: 1 reads
    // as online, anything else as offline.
    rows.push_back({cell(device.at(0)), cell(device.at(1)), cell(device.at(2)),
                    device.at(3) == 1 ? "online" : "offline", cell(device.at(4)), cell(device.at(5)),
                    cell(device.at(6))});
  }
  print_table({"ID", "IMEI", "NAME", "CONNECTION", "BALANCE", "VOLTAGE", "UPDATED"}, rows);
  return kOk;
}

int show_links(Session& session, Args& args) {
  nlohmann::json request{{"path", "devices/links"}};
  // With no IMEI the field is absent from the request, not sent empty.
  if (const auto imei = args.take_if_any()) request["imei"] = parse_imei(*imei);
  args.finish();
  print_answer(session.json_output(), session.fetch_list_for(request, "links", std::nullopt),
               {"IMEI", "GATEWAY", "SINCE"}, [](const nlohmann::json& link) {
                 return TextRow{cell(link.at(0)), cell(link.at(1)), cell(link.at(2))};
               });
  return kOk;
}

// The device list a change answers with; its absence means the service refused the change.
int expect_device_list(Session& session, const nlohmann::json& response, const std::string& what) {
  if (!response.contains("deviceList")) throw Refusal(what + " was refused");
  // A successful change prints nothing in text mode; the new list appears only in JSON mode.
  return session.json_output() ? show_devices(session, response["deviceList"]) : kOk;
}

}  // namespace

int devices_command(Session& session, Args& args) {
  args.set_help(kDevicesHelp);
  const std::string action = args.take("devices command");
  if (action == "list") {
    args.finish();
    return show_devices(session, session.call({{"path", "devices"}}).at("deviceList"));
  }
  if (action == "add") {
    const std::string imei = parse_imei(args.take("IMEI"));
    // The name may be left out and is then sent as an empty string, whereas rename uses take() and
    // insists on one.
    const std::string name = args.take_if_any().value_or("");
    // A name with spaces has to be quoted: in `add IMEI Main gate` the name is Main, and finish()
    // rejects 'gate' before the device is registered.
    args.finish();
    return expect_device_list(session, session.call({{"path", "devices/" + imei + "/create"}, {"name", name}}),
                              "registering " + imei);
  }
  if (action == "rename") {
    const std::string imei = parse_imei(args.take("IMEI"));
    const std::string name = args.take("NAME");
    args.finish();
    return expect_device_list(session,
                              session.call({{"path", "devices/" + imei + "/rename"}, {"new_name", name}}),
                              "renaming " + imei);
  }
  if (action == "delete") {
    const std::string imei = parse_imei(args.take("IMEI"));
    args.finish();
    return expect_device_list(session, session.call({{"path", "devices/" + imei + "/delete"}}), "deleting " + imei);
  }
  if (action == "import") {
    const std::string file = args.take("FILE (or - for standard input)");
    args.finish();
    return import_devices(session, file);
  }
  // The words are passed on unchecked because show_links takes the optional IMEI and calls
  // finish() itself.
  if (action == "links") return show_links(session, args);
  throw UsageError("unknown devices command '" + action + "'");
}

}  // namespace kestrinctl
