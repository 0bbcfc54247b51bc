// kestrinctl people: one person across the fleet (find, add to several devices, delete, renumber).
#include <algorithm>
#include <iostream>
#include <sstream>

#include "Commands.hpp"
#include "Output.hpp"
#include "UserOptions.hpp"
#include "common/Common.hpp"

namespace kestrinctl {
namespace {

using nlohmann::json;

// The limits given for --prefix (4 characters, 1000 rows) are not checked in find_person, which
// sends the phone as typed.
constexpr const char* kPeopleHelp = R"(Usage: kestrinctl [--port P] [--json] people <command>

Commands:
  find PHONE [--prefix]              the devices whose users hold the phone or RFID code; --prefix: every phone
                                     that begins with PHONE (at least 4 characters, at most 1000 rows)
  add --devices IMEI[,IMEI...] --phone P [--user-id N] [OPTIONS]
                                     add the person to each device, in its lowest free slot (or in slot N)
  delete PHONE [--devices IMEI[,IMEI...]]
                                     delete the person from every device (or from the given ones)
  replace PHONE NEW                  give the person the new phone on every device

Options of add are those of users add (see kestrinctl users --help); the service pushes the person to each
device as any added user.
)";

// "IMEI,IMEI" as a list of checked IMEIs.
json parse_devices(const std::string& text) {
  // Starts as an array, so an empty text, which gives the loop no item at all, is caught by the
  // empty check below. "A,B" gives two items, and a trailing comma as in "A," adds none, but
  // "A,,B" passes an empty string to parse_imei.
  json devices = json::array();
  std::istringstream in(text);
  for (std::string imei; std::getline(in, imei, ',');) devices.push_back(parse_imei(imei));
  if (devices.empty()) throw UsageError("--devices needs at least one IMEI");
  return devices;
}

// A device-by-device answer: its value, or the reason the device was left as it was. Status 1 when any was.
int show_by_device(const Session& session, const json& answer, const std::string& column, const char* value_key) {
  // An entry with "error" shows that reason in the value column, in place of the slot or count
  // that value_key names. The other entries must have value_key, as at() throws without it.
  print_answer(session.json_output(), answer, {"IMEI", column}, [&](const json& entry) -> TextRow {
    return {cell(entry.at("IMEI")), entry.contains("error") ? cell(entry["error"]) : cell(entry.at(value_key))};
  });
  // One failed device is enough for kRefused, even if the rest were changed, so a script can tell
  // a partial result from a full one. An empty answer counts as done.
  const bool all_done = std::none_of(answer.begin(), answer.end(), [](const json& e) { return e.contains("error"); });
  return all_done ? kOk : kRefused;
}

int find_person(Session& session, const std::string& phone, Args& args) {
  json request{{"path", "people/" + phone}};
  // At most one option is taken here, and whatever follows it is left for args.finish().
  if (const auto option = args.take_if_any()) {
    if (*option != "--prefix") throw UsageError("unknown option '" + *option + "'");
    request["prefix"] = true;
  }
  args.finish();
  const TextRow header{"IMEI", "DEVICE", "ID", "TYPE", "WHITELIST", "ACTION", "STATUS", "NOTE 1", "NOTE 2"};
  // The answer comes under "people_" plus the phone as typed. No single device is concerned, so
  // nullopt is passed and fetch_list_for asks for the plain device list first instead of checking
  // an IMEI.
  print_answer(session.json_output(), session.fetch_list_for(request, "people_" + phone, std::nullopt), header,
               [](const json& r) {
                 // Rows are arrays, so the positions here must follow the header above: 0 is the
                 // IMEI, 3 the user type, 5 the action and 6 the status, the last three shown by
                 // name. A row with fewer than nine values makes at() throw.
                 return TextRow{cell(r.at(0)), cell(r.at(1)), cell(r.at(2)), type_name(r.at(3)), cell(r.at(4)),
                                name_of(kestrin::actions::name, r.at(5)), name_of(kestrin::status::name, r.at(6)),
                                cell(r.at(7)), cell(r.at(8))};
               });
  return kOk;
}

int add_person(Session& session, Args& args) {
  kestrin::UserRecord person = new_user_defaults();
  // Stays null until --devices is seen, which is how the check after the options tells that it was
  // left out. A list that was given but is empty is already refused in parse_devices.
  json devices;
  // The shared parser handles the user options and offers any it does not know to this lambda.
  // Returning false for anything but --devices lets apply_options refuse it as unknown.
  apply_options(person, args, true, [&](const std::string& option) {
    if (option != "--devices") return false;
    devices = parse_devices(args.value_of(option));
    return true;
  });
  if (devices.is_null() || person.phone.empty()) throw UsageError("people add needs --devices and --phone");
  json request = json(person.to_json());
  // These three fields belong to a stored row on one device, not to a person who is still to be
  // added, so they are not sent.
  for (const char* key : {"row_id", "action", "status"}) request.erase(key);
  // 0 means that no --user-id was given. Without the field the service picks the lowest free slot
  // on each device; with --user-id 7 the field stays and slot 7 is used on all of them.
  if (person.user_id == 0) request.erase("user_id");
  request["path"] = "people/add";
  request["devices"] = devices;
  return show_by_device(session, session.change(request, "people_added"), "SLOT", "user_id");
}

int delete_person(Session& session, const std::string& phone, Args& args) {
  // Without --devices the request has no "devices" field, and that absence means every device. An
  // empty list cannot be sent by mistake, because parse_devices refuses it.
  json request{{"path", "people/" + phone + "/delete"}};
  if (const auto option = args.take_if_any()) {
    if (*option != "--devices") throw UsageError("unknown option '" + *option + "'");
    request["devices"] = parse_devices(args.value_of(*option));
  }
  args.finish();
  // Here the answer is a plain list of IMEIs, not entries with an error or a value, so it is
  // printed directly and the status is kOk whenever the key is present.
  const json deleted = session.change(request, "people_deleted");
  print_answer(session.json_output(), deleted, {"IMEI"}, [](const json& imei) { return TextRow{cell(imei)}; });
  return kOk;
}

int replace_phone(Session& session, const std::string& phone, Args& args) {
  // The old phone was already taken by people_command, so the next word is the new one. It goes
  // into the request body, while the old one is part of the path.
  const std::string new_phone = args.take("NEW");
  args.finish();
  const json request{{"path", "people/" + phone + "/replace"}, {"phone", new_phone}};
  return show_by_device(session, session.change(request, "people_replaced"), "USERS", "users");
}

}  // namespace

int people_command(Session& session, Args& args) {
  args.set_help(kPeopleHelp);
  const std::string action = args.take("people command");
  // add is handled before PHONE is taken because it gets its phone from --phone. Taking a word
  // first would swallow its first option.
  if (action == "add") return add_person(session, args);
  const std::string phone = args.take("PHONE");
  if (action == "find") return find_person(session, phone, args);
  if (action == "delete") return delete_person(session, phone, args);
  if (action == "replace") return replace_phone(session, phone, args);
  throw UsageError("unknown people command '" + action + "'");
}

}  // namespace kestrinctl
