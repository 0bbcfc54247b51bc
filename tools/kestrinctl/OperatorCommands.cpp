// kestrinctl whoami and operators: the account logged in as, and the operator accounts (administrators only).
#include <algorithm>
#include <functional>
#include <iostream>

#include "Commands.hpp"
#include "Output.hpp"
#include "Password.hpp"

namespace kestrinctl {
namespace {

// Shows who is logged in and manages operator accounts. Most changes go through change(), which
// does not rely on the service's message: it looks in the returned accounts for the state that was
// asked for. A new password cannot be seen in those rows, so that action checks the message text.
// Arguments are complete before a password is read, so a bad command line never leads to a prompt.
constexpr const char* kOperatorsHelp = R"(Usage: kestrinctl [--port P] [--operator NAME] [--json] operators <command>

Commands (for administrators):
  list                 the accounts: name, role, enabled or disabled
  add NAME ROLE        add an account; ROLE is administrator, dispatcher or viewer
  role NAME ROLE       give an account another role
  disable NAME         the account can no longer log in
  enable NAME          the account can log in again
  password NAME        give an account a new password
  delete NAME          delete an account

A name is 1 to 32 letters, digits, '.', '_' or '-'. New passwords (at least 8 characters) come from
KESTRIN_NEW_PASSWORD or are asked for twice on the terminal without echo; never on the command line.
The last enabled administrator can be neither disabled, demoted nor deleted.
)";

constexpr const char* kWhoamiHelp = R"(Usage: kestrinctl [--port P] [--operator NAME] [--json] whoami

Prints the account logged in as and its role.
)";

using Rows = nlohmann::json;

int show_operators(Session& session, const Rows& rows) {
  if (session.json_output()) {
    print_json(rows);
    return kOk;
  }
  std::vector<TextRow> table;
  for (const auto& row : rows) {
    // Field 2 is a disabled flag, so 1 means the account is off.
    table.push_back({cell(row.at(0)), cell(row.at(1)), row.at(2) == 1 ? "disabled" : "enabled"});
  }
  print_table({"NAME", "ROLE", "STATUS"}, table);
  return kOk;
}

// The pointer leads into `rows` and is valid only while that array lives unchanged; null means
// there is no such account.
const nlohmann::json* row_named(const Rows& rows, const std::string& name) {
  const auto found = std::find_if(rows.begin(), rows.end(), [&](const auto& row) { return row.at(0) == name; });
  return found == rows.end() ? nullptr : &*found;
}

// Sends the change; it was made when the accounts it answers with pass `done` (the service's message, printed
// on standard error, says why not).
int change(Session& session, const std::string& name, const std::string& action, nlohmann::json data,
           const std::function<bool(const Rows&)>& done) {
  // The action names both the path and the refusal text: "role" for ann gives operators/ann/role.
  // `data` is a copy of its own, so adding the path does not touch the caller's object.
  data["path"] = "operators/" + name + "/" + action;
  const nlohmann::json response = session.call(data);
  // The order matters: `done` may only see the list once the key is known to exist. A list that
  // came back without the wanted state counts as a refusal.
  if (!response.contains("operators") || !done(response["operators"])) {
    throw Refusal("operators " + action + " " + name + " was not done");
  }
  return session.json_output() ? show_operators(session, response["operators"]) : kOk;
}

// Builds the check for change(): the account exists and the field at this position has this value.
// The captures are copies because the function is called after has_field has returned. For `role
// ann viewer` it passes when ann's row holds viewer in field 1.
std::function<bool(const Rows&)> has_field(const std::string& name, std::size_t field, nlohmann::json value) {
  return [name, field, value](const Rows& rows) {
    const auto* row = row_named(rows, name);
    return row != nullptr && row->at(field) == value;
  };
}

}  // namespace

int whoami_command(Session& session, Args& args) {
  args.set_help(kWhoamiHelp);
  // whoami takes no words, so anything but --help is refused here.
  args.finish();
  const nlohmann::json response = session.call({{"path", "whoami"}});
  if (!response.contains("operator")) throw Refusal("the service did not say who is logged in");
  const nlohmann::json& who = response["operator"];
  if (session.json_output()) {
    print_json(who);
  } else {
    std::cout << cell(who.at("name")) << ' ' << cell(who.at("role")) << '\n';
  }
  return kOk;
}

int operators_command(Session& session, Args& args) {
  args.set_help(kOperatorsHelp);
  const std::string action = args.take("operators command");
  // Handled before NAME is taken, since list is the one action without an account.
  if (action == "list") {
    args.finish();
    const nlohmann::json response = session.call({{"path", "operators"}});
    if (!response.contains("operators")) throw Refusal("the accounts were not listed");
    return show_operators(session, response["operators"]);
  }
  const std::string name = args.take("NAME");
  if (action == "add" || action == "role") {
    const std::string role = args.take("ROLE");
    args.finish();
    // Returns before the password is read; only add needs one.
    if (action == "role") return change(session, name, "role", {{"role", role}}, has_field(name, 1, role));
    const std::string password = read_new_password("Password for " + name + ": ");
    return change(session, name, "create", {{"role", role}, {"password", password}}, has_field(name, 1, role));
  }
  args.finish();
  if (action == "disable" || action == "enable") {
    // Disabling succeeds when the flag comes back as 1, enabling when it comes back as 0.
    return change(session, name, action, nlohmann::json::object(), has_field(name, 2, action == "disable" ? 1 : 0));
  }
  if (action == "delete") {
    return change(session, name, "delete", nlohmann::json::object(),
                  [&name](const Rows& rows) { return row_named(rows, name) == nullptr; });
  }
  if (action == "password") {
    const std::string password = read_new_password("New password for " + name + ": ");
    nlohmann::json response = session.call({{"path", "operators/" + name + "/password"}, {"password", password}});
    // Success is recognised by this exact text, so it must stay identical to the service's
    // message. A missing info_msg reads as an empty string and ends as a refusal.
    if (response.value("info_msg", "") != "Пароль оператора змінено") throw Refusal("the password was not changed");
    return kOk;
  }
  throw UsageError("unknown operators command '" + action + "'");
}

}  // namespace kestrinctl
