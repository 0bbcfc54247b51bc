// kestrinctl alerts: the open alerts (or the whole history), acknowledging one, and the thresholds that raise them.
#include <utility>

#include "Commands.hpp"
#include "Output.hpp"

namespace kestrinctl {
namespace {

// Implements the alerts command: it lists open alerts or the whole history, acknowledges one
// alert, and shows or changes the thresholds. alerts_command picks the action from the first word,
// and each action sends its requests through the shared Session and prints either raw JSON or a
// table. Acknowledging and settings treat a response with an info_msg, or without the expected
// field, as a refusal and throw.
constexpr const char* kAlertsHelp = R"(Usage: kestrinctl [--port P] [--operator NAME] [--json] alerts [--all]
       kestrinctl [--port P] [--operator NAME] [--json] alerts ack ID
       kestrinctl [--port P] [--operator NAME] [--json] alerts settings [OPTIONS]

  (nothing)     the open alerts, newest first; --all: the whole history (asked for 500 at a time)
  ack ID        acknowledge an open alert in the name of the account logged in as
  settings      show the thresholds and the alert command; with options, change the thresholds (administrators):
                  --offline-minutes N   a device offline longer than N minutes (default 10)
                  --min-balance X       a SIM balance below X (default 20.00)
                  --min-voltage V       a supply voltage below V volts ... (default 11.0)
                  --voltage-pulses K    ... in K status reports in a row (default 3)
                The alert command is set only on the gateway, in Alerts.conf beside Service.conf.
)";

// Expects each alert as an array whose values are already in the order of the headings below;
// cells are matched to columns by position alone. JSON output passes the array on unchanged.
int show_alerts(Session& session, const nlohmann::json& alerts) {
  if (session.json_output()) {
    print_json(alerts);
    return kOk;
  }
  std::vector<TextRow> rows;
  for (const auto& alert : alerts) {
    TextRow row;
    for (const auto& value : alert) row.push_back(cell(value));
    rows.push_back(std::move(row));
  }
  print_table({"ID", "IMEI", "NAME", "KIND", "TEXT", "RAISED", "CLEARED", "ACKNOWLEDGED BY", "ACKNOWLEDGED"}, rows);
  return kOk;
}

constexpr int kPage = 500;

// The whole history, newest first, a page at a time: each page the alerts older than the last one read.
nlohmann::json whole_history(Session& session) {
  nlohmann::json history = nlohmann::json::array();
  for (;;) {
    nlohmann::json request{{"path", "alerts"}, {"all", true}, {"limit", kPage}};
    // Column 0 of the last row is the ID of the oldest alert read so far. The first request
    // carries no `before` and so starts at the newest.
    if (!history.empty()) request["before"] = history.back().at(0);
    const nlohmann::json page = session.fetch_list_for(request, "alerts", std::nullopt);
    history.insert(history.end(), page.begin(), page.end());
    // A page shorter than asked for marks the end. 1200 alerts take pages of 500, 500 and 200;
    // with exactly 1000, a third, empty page is needed to find out.
    if (page.size() < static_cast<std::size_t>(kPage)) return history;
  }
}

int acknowledge(Session& session, Args& args) {
  const std::int64_t id = parse_int(args.take("ID"), "ID");
  args.finish();
  const nlohmann::json response = session.call({{"path", "alerts/" + std::to_string(id) + "/ack"}});
  if (response.contains("info_msg") || !response.contains("alerts")) throw Refusal("the alert was not acknowledged");
  // In text mode success prints nothing, and the exit code alone tells it.
  return session.json_output() ? show_alerts(session, response["alerts"]) : kOk;
}

int settings(Session& session, Args& args) {
  nlohmann::json request{{"path", "alerts/settings"}};
  // Only the thresholds named on the command line enter the request, and with no options it stays
  // a plain query. A repeated option overwrites its earlier value. The request is sent after the
  // loop, so an unknown option throws before anything changes.
  while (const auto option = args.take_if_any()) {
    if (*option == "--offline-minutes") request["offline_minutes"] = parse_int(args.value_of(*option), *option);
    else if (*option == "--voltage-pulses") request["voltage_pulses"] = parse_int(args.value_of(*option), *option);
    else if (*option == "--min-balance") request["min_balance"] = parse_number(args.value_of(*option), *option);
    else if (*option == "--min-voltage") request["min_voltage"] = parse_number(args.value_of(*option), *option);
    else throw UsageError("unknown option '" + *option + "'");
  }
  const nlohmann::json response = session.call(request);
  if (response.contains("info_msg") || !response.contains("alert_settings")) {
    throw Refusal("the alert settings were not changed");
  }
  const nlohmann::json& values = response["alert_settings"];
  if (session.json_output()) {
    print_json(values);
    return kOk;
  }
  std::vector<TextRow> rows;
  // nlohmann::json keeps object keys sorted, so the rows come out alphabetically rather than in
  // the order of the help text.
  for (const auto& [key, value] : values.items()) rows.push_back({key, cell(value)});
  print_table({"SETTING", "VALUE"}, rows);
  return kOk;
}

}  // namespace

int alerts_command(Session& session, Args& args) {
  args.set_help(kAlertsHelp);
  const auto first = args.take_if_any();
  // Comparing an empty optional with a word is false, so a bare `alerts` passes both tests and
  // reaches the list of open alerts.
  if (first == "ack") return acknowledge(session, args);
  if (first == "settings") return settings(session, args);
  if (first && *first != "--all") throw UsageError("unknown word '" + *first + "'");
  args.finish();
  // Any other word has thrown by now, so a value here can only be --all.
  if (first) return show_alerts(session, whole_history(session));
  return show_alerts(session, session.fetch_list_for({{"path", "alerts"}}, "alerts", std::nullopt));
}

}  // namespace kestrinctl
