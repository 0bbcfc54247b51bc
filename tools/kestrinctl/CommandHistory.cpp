// kestrinctl commands: a device's command history, and cancelling a command that still waits in its queue.
#include "Commands.hpp"
#include "Output.hpp"

namespace kestrinctl {
namespace {

// Shows a device's commands or cancels one, the first word deciding which. Both paths check every
// word before a request is sent, and both print lists through show_commands. A cancellation shows
// the list only in JSON mode.
constexpr const char* kCommandsHelp = R"(Usage: kestrinctl [--port P] [--json] commands IMEI
       kestrinctl [--port P] [--json] commands cancel IMEI ID

  IMEI              the device's commands, newest first: waiting ones, those sent and not yet answered, and the
                    newest 100 finished (done, failed or cancelled), with the sends made and the result
  cancel IMEI ID    take a waiting command out of the device's queue (one already sent cannot be cancelled)
)";

// Control characters (the CR LF NUL that ends a modem command) written as escapes, so a row stays one line.
std::string visible(const std::string& text) {
  std::string out;
  // Walks the string by its length, not up to a terminator, so an embedded NUL is reached too: the
  // three bytes CR LF NUL become the six characters \r\n\0.
  for (const char c : text) {
    switch (c) {
      case '\r': out += "\\r"; break;
      case '\n': out += "\\n"; break;
      case '\0': out += "\\0"; break;
      default: out += c;
    }
  }
  return out;
}

int show_commands(Session& session, const nlohmann::json& list) {
  if (session.json_output()) {
    print_json(list);
    return kOk;
  }
  std::vector<TextRow> rows;
  for (const auto& command : list) {
    TextRow row;
    // Needed in the table only; in JSON mode the serializer escapes control characters itself.
    for (const auto& value : command) row.push_back(visible(cell(value)));
    rows.push_back(std::move(row));
  }
  print_table({"ID", "COMMAND", "PAYLOAD", "STATUS", "SENDS", "RESULT", "QUEUED", "FINISHED"}, rows);
  return kOk;
}

int cancel_command(Session& session, Args& args) {
  const std::string imei = parse_imei(args.take("IMEI"));
  const std::int64_t row_id = parse_int(args.take("ID"), "ID");
  args.finish();
  // The path is built from the parsed number, not the typed word, so "007" asks for
  // commands/7/cancel.
  const nlohmann::json response =
      session.call({{"path", "devices/" + imei + "/commands/" + std::to_string(row_id) + "/cancel"}});
  if (!response.contains("status_msg")) throw Refusal("the command was not cancelled");
  // at() throws when the list is absent, which run() reports as exit status 1; text mode does not
  // look it up.
  return session.json_output() ? show_commands(session, response.at("commands_" + imei)) : kOk;
}

}  // namespace

int commands_command(Session& session, Args& args) {
  args.set_help(kCommandsHelp);
  const std::string first = args.take("IMEI or cancel");
  // An IMEI is all digits, so this word cannot be mistaken for one.
  if (first == "cancel") return cancel_command(session, args);
  const std::string imei = parse_imei(first);
  args.finish();
  return show_commands(session, session.fetch_list("devices/" + imei + "/commands", "commands_" + imei, imei));
}

}  // namespace kestrinctl
