// kestrinctl watch: follows the service's `changes` and prints each change as a line, or each answer as JSON.
#include <iostream>
#include <optional>
#include <string>

#include "Commands.hpp"
#include "Output.hpp"

namespace kestrinctl {
namespace {

constexpr const char* kWatchHelp = R"(Usage: kestrinctl [--port P] [--operator NAME] [--json] watch [--count N] [--wait S]

Follows what changes in the service and prints a line for each change as it happens: a device added or
changed (online or offline, balance, voltage), removed, or only seen; the open alerts when they change; and
the operators' messages. With --json each answer of the service is printed as it came.
  --count N     stop after N answers (default: follow until interrupted)
  --wait S      how long the service may hold a request while nothing changes, 0 to 25 seconds (default 25)
)";

// One device row (row_id, IMEI, name, connection, balance, voltage, update_time) as a line.
void print_device(const nlohmann::json& row) {
  // Column 0, the row_id, is left out. Only a connection value of 1 prints as online; any other
  // value prints as offline. Indexing a const array is unchecked, so a row must have at least
  // seven columns.
  std::cout << "device " << cell(row[1]) << " '" << cell(row[2]) << "' "
            << (row[3] == 1 ? "online" : "offline") << ", balance " << cell(row[4]) << ", voltage "
            << cell(row[5]) << ", seen " << cell(row[6]) << '\n';
}

void print_alerts(const nlohmann::json& alerts) {
  std::cout << "open alerts: " << alerts.size() << '\n';
  for (const auto& alert : alerts) {
    std::cout << "alert " << cell(alert[0]) << " " << cell(alert[1]) << " " << cell(alert[3]) << ": "
              << cell(alert[4]) << '\n';
  }
}

void print_lines(const nlohmann::json& answer) {
  // A full answer lists its devices under deviceList; the sections below are still tried
  // afterwards, and an absent one prints nothing.
  if (answer.value("full", false)) {
    std::cout << "devices: " << answer["deviceList"].size() << '\n';
    for (const auto& row : answer["deviceList"]) print_device(row);
  }
  for (const auto& row : answer.value("devices", nlohmann::json::array())) print_device(row);
  for (const auto& imei : answer.value("removed", nlohmann::json::array())) {
    std::cout << "device " << cell(imei) << " removed\n";
  }
  for (const auto& group : answer.value("seen", nlohmann::json::array())) {
    // Element 0 is the time and the rest are devices, so a group of four elements prints "3
    // devices".
    std::cout << "seen at " << cell(group[0]) << ": " << group.size() - 1 << " devices\n";
  }
  // Presence is tested rather than size, so an empty list still prints "open alerts: 0".
  if (answer.contains("alerts")) print_alerts(answer["alerts"]);
  for (const auto& message : answer.value("messages", nlohmann::json::array())) {
    std::cout << cell(message["type"]) << ": " << cell(message["text"]) << '\n';
  }
}

}  // namespace

int watch_command(Session& session, Args& args) {
  args.set_help(kWatchHelp);
  std::optional<std::int64_t> count;
  std::int64_t wait = 25;
  while (const auto option = args.take_if_any()) {
    if (*option == "--count") count = parse_int(args.value_of(*option), *option);
    else if (*option == "--wait") wait = parse_int(args.value_of(*option), *option);
    else throw UsageError("unknown option '" + *option + "'");
  }
  if (wait < 0 || wait > 25) throw UsageError("--wait must be 0 to 25");
  nlohmann::json request{{"path", "changes"}, {"wait", wait}};
  // With --count 2 the loop runs for answered 0 and 1, then returns kOk. A count of 0 or less
  // sends no request.
  for (std::int64_t answered = 0; !count || answered < *count; ++answered) {
    const nlohmann::json answer = session.call_raw(request);
    // Without a cursor there is nothing to continue from. This check precedes printing, so such an
    // answer ends the command as a Refusal even with --json.
    if (!answer.contains("cursor")) throw Refusal(answer.value("info_msg", "the service does not follow changes"));
    if (session.json_output()) print_json(answer);
    else print_lines(answer);
    // Output to a pipe or file is usually buffered, and the next call may block for the whole
    // wait, so lines are pushed out now.
    std::cout.flush();
    // The first request has no cursor; each later one returns the cursor from the previous answer.
    request["cursor"] = answer["cursor"];
  }
  return kOk;
}

}  // namespace kestrinctl
