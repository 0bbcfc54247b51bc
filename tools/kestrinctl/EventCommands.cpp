// kestrinctl events: list and clear a device's event log.
#include "Commands.hpp"
#include "Output.hpp"

namespace kestrinctl {
namespace {

// Lists or clears the event log of one device. Both actions take exactly one IMEI, so it is read
// and finish() is called before the action is looked at. An unknown action with no IMEI is
// therefore reported as a missing IMEI.
constexpr const char* kEventsHelp = R"(Usage: kestrinctl [--port P] [--json] events <command>

Commands:
  list IMEI     the device's event log, numbered from 1
  clear IMEI    empty the device's event log
)";

}  // namespace

int events_command(Session& session, Args& args) {
  args.set_help(kEventsHelp);
  const std::string action = args.take("events command");
  const std::string imei = parse_imei(args.take("IMEI"));
  args.finish();
  if (action == "clear") {
    const nlohmann::json response = session.call({{"path", "devices/" + imei + "/delete_events"}});
    if (session.json_output()) print_json(response);
    return kOk;
  }
  if (action != "list") throw UsageError("unknown events command '" + action + "'");
  // The key in the answer carries the IMEI, so the name is built from the same checked value as
  // the path.
  const nlohmann::json events = session.fetch_list("devices/" + imei + "/events", "events_" + imei, std::nullopt);
  if (session.json_output()) {
    print_json(events);
    return kOk;
  }
  std::vector<TextRow> rows;
  for (const auto& event : events) {
    TextRow row;
    // Values keep the order of the entry, which has to agree with the header below.
    for (const auto& value : event) row.push_back(cell(value));
    rows.push_back(std::move(row));
  }
  print_table({"N", "TIME", "PHONE", "EVENT"}, rows);
  return kOk;
}

}  // namespace kestrinctl
