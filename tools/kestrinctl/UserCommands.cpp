// kestrinctl users: list, add, edit, delete, import, export of one device's users.
#include <iostream>
#include <optional>

#include "Commands.hpp"
#include "Output.hpp"
#include "UserOptions.hpp"
#include "common/Common.hpp"
#include "common/User.hpp"
#include "common/UsersFile.hpp"

namespace kestrinctl {
namespace {

using kestrin::UserRecord;

// The defaults named in this text are set in new_user_defaults and apply_options, so a change
// there must be made here too.
constexpr const char* kUsersHelp = R"(Usage: kestrinctl [--port P] [--json] users <command>

Commands:
  list IMEI                          the users of a device
  add IMEI [--user-id N] --phone P [OPTIONS]
                                     add a user (replaces a user with the same ID); without --user-id, in
                                     the slot the service proposes (refused until the device's users are read)
  edit IMEI USER_ID [OPTIONS]        change a user (device data changes are pushed to the device)
  delete IMEI USER_ID                delete a user (on the device first, if it has it)
  import IMEI FILE                   replace all users with those of a users file (at most 999 are kept)
  export IMEI FILE                   write all users to a users file (CSV, 15 fields a line)

Options:
  --type normal|temporary|commercial (or 0|1|2)   default normal
  --daily N          activations per day (default 30)
  --left N           activations left (default: as daily)
  --whitelist 0|1    allowed (default 1)
  --note1 TEXT, --note2 TEXT
  --from "yyyy-MM-dd hh:mm", --to "yyyy-MM-dd hh:mm"   a temporary user's window
  --days "1;2;3"     a commercial user's ISO weekdays
  --hours "hh:mm;hh:mm"   a commercial user's start and end
)";

// Unlike Session::change, this does not demand a key in the answer, because {} is a success here.
// The device check goes first, so an unregistered IMEI is refused before the change is sent. data
// is taken by value so that the path can be added to it.
nlohmann::json change(Session& session, const std::string& imei, const std::string& action, nlohmann::json data) {
  session.require_device(imei);
  data["path"] = "devices/" + imei + "/" + action;
  return session.call(data);
}

// A change answers with the users, or with {} when they equal the service's last answer; both are success.
int show_change(Session& session, const nlohmann::json& response) {
  // Without --json nothing goes to stdout; the service's messages were already printed on stderr
  // by Session::call.
  if (session.json_output()) print_json(response);
  return kOk;
}

int list_users(Session& session, const std::string& imei) {
  const nlohmann::json rows = session.fetch_list("devices/" + imei, "users_" + imei, imei);
  if (session.json_output()) {
    print_json(rows);
    return kOk;
  }
  std::vector<TextRow> table;
  for (const auto& r : rows) {
    // Position 0, the row id, is left out, so the table starts at 1 with the user ID. The order
    // must match the header below: 3 is the type, 13 the action and 14 the status, and those three
    // are shown by name.
    table.push_back({cell(r.at(1)), cell(r.at(2)), type_name(r.at(3)), cell(r.at(4)), cell(r.at(5)),
                     cell(r.at(6)), cell(r.at(7)), cell(r.at(8)), cell(r.at(9)), cell(r.at(10)), cell(r.at(11)),
                     cell(r.at(12)), name_of(kestrin::actions::name, r.at(13)),
                     name_of(kestrin::status::name, r.at(14))});
  }
  print_table({"ID", "PHONE", "TYPE", "DAILY", "LEFT", "WHITELIST", "NOTE 1", "NOTE 2", "FROM", "TO", "DAYS",
               "HOURS", "ACTION", "STATUS"},
              table);
  return kOk;
}

// The slot the service proposes for a new user of the device; a Refusal when it proposes none (with the
// service's reason when it gives one: the device's list not read yet).
std::int64_t proposed_slot(Session& session, const std::string& imei) {
  session.require_device(imei);
  // call_raw is used because call would print info_msg on stderr, and the Refusal below would then
  // show the same text a second time.
  const nlohmann::json answer = session.call_raw({{"path", "devices/" + imei + "/free_slot"}});
  const std::string key = "free_slot_" + imei;
  // The type check matters as well as the key: a key that holds null or anything but an integer
  // means that no slot was proposed.
  if (answer.contains(key) && answer[key].is_number_integer()) return answer[key].get<std::int64_t>();
  if (answer.contains("info_msg") && answer["info_msg"].is_string()) throw Refusal(answer["info_msg"]);
  throw Refusal("device " + imei + " has no free slot");
}

int add_user(Session& session, const std::string& imei, Args& args) {
  UserRecord user = new_user_defaults();
  apply_options(user, args, true);
  // Checked before the service is asked for a slot, so a command without a phone fails without any
  // request.
  if (user.phone.empty()) throw UsageError("users add needs --phone");
  // 0 stands for "no ID given", so --user-id 0 also asks the service for a slot. With --user-id 12
  // the proposal is skipped and a user already in slot 12 is replaced.
  if (user.user_id == 0) user.user_id = proposed_slot(session, imei);
  return show_change(session, change(session, imei, "add_user", nlohmann::json(user.to_json())));
}

int edit_user(Session& session, const std::string& imei, std::int64_t user_id, Args& args) {
  // The stored user is read first because the request carries the whole record: options that are
  // not given must keep their present values. This also means that an unknown user ID is reported
  // before a bad option is.
  for (const auto& row : session.fetch_list("devices/" + imei, "users_" + imei, imei)) {
    if (row.at(1) != user_id) continue;
    const UserRecord stored = kestrin::users_file::record_from_row(row);
    UserRecord edited = stored;
    // With identity false, --user-id and --phone are refused as unknown, and a new --daily leaves
    // the activations left as they were.
    apply_options(edited, args, false);
    // An edit that ends up equal to the stored user sends nothing and still succeeds, so repeating
    // a command does no harm.
    if (edited == stored) {
      std::cerr << "nothing to change\n";
      return kOk;
    }
    // edit_user is for changes to data the device itself holds, which are then pushed to it.
    // Anything else goes as update_user, which spares the device a command.
    const char* action = edited.device_data_changed(stored) ? "edit_user" : "update_user";
    return show_change(session, change(session, imei, action, nlohmann::json(edited.to_json())));
  }
  throw Refusal("device " + imei + " has no user " + std::to_string(user_id));
}

// The users file's lines, or a Refusal naming the file when it cannot be read.
nlohmann::json read_users(const std::string& file) {
  try {
    const auto read = kestrin::users_file::read(file);
    // Skipped lines are a warning and not an error, so the users that could be read are still
    // imported.
    if (read.skipped > 0) std::cerr << read.skipped << " lines of " << file << " are not users and were skipped\n";
    return read.users;
  } catch (const kestrin::users_file::UsersFileError& error) {
    // Turned into a Refusal so that a bad file is reported like any other refused command.
    throw Refusal(error.what());
  }
}

int import_users(Session& session, const std::string& imei, const std::string& file) {
  const nlohmann::json users = read_users(file);
  // An import replaces the whole list, and two users cannot share one slot. The check therefore
  // runs before any request, and the device's users stay as they are.
  if (const auto repeated = kestrin::users_file::repeated_user_id(users)) {
    throw Refusal(file + ": user ID " + std::to_string(*repeated) + " appears twice; nothing was imported");
  }
  // Just a warning: the full list is still sent. The order of the file matters here, since the
  // users past the limit are the ones lost.
  if (users.size() > kestrin::users_file::kMaxUsers) {
    std::cerr << users.size() << " users in the file; the device keeps the first " << kestrin::users_file::kMaxUsers
              << "\n";
  }
  return show_change(session, change(session, imei, "import_users", {{"users", users}}));
}

}  // namespace

int users_command(Session& session, Args& args) {
  args.set_help(kUsersHelp);
  const std::string action = args.take("users command");
  // The IMEI is taken and checked for every action, before the action's own name is, because each
  // of them works on one device.
  const std::string imei = parse_imei(args.take("IMEI"));
  if (action == "list") {
    args.finish();
    return list_users(session, imei);
  }
  // No args.finish() here or for edit: apply_options takes words until none are left and refuses
  // those it does not know.
  if (action == "add") return add_user(session, imei, args);
  if (action == "edit") {
    const std::int64_t user_id = parse_int(args.take("USER_ID"), "USER_ID");
    return edit_user(session, imei, user_id, args);
  }
  if (action == "delete") {
    const std::int64_t user_id = parse_int(args.take("USER_ID"), "USER_ID");
    args.finish();
    return show_change(session, change(session, imei, "delete_user", {{"user_id", user_id}}));
  }
  if (action == "import" || action == "export") {
    const std::string file = args.take("FILE");
    args.finish();
    if (action == "import") return import_users(session, imei, file);
    try {
      // The list is fetched completely before write is called, so a failed request leaves an
      // existing file untouched.
      kestrin::users_file::write(file, session.fetch_list("devices/" + imei, "users_" + imei, imei));
    } catch (const kestrin::users_file::UsersFileError& error) {
      throw Refusal(error.what());
    }
    return kOk;
  }
  throw UsageError("unknown users command '" + action + "'");
}

}  // namespace kestrinctl
