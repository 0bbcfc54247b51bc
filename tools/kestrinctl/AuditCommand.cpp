// kestrinctl audit: the record of who did what, newest first (administrators only).
#include "Commands.hpp"
#include "Output.hpp"

namespace kestrinctl {
namespace {

// Turns the options into one `audit` request and prints the rows of the answer in the order they
// arrive. An option that is not given is left out of the request, so no default is applied here.
// JSON mode prints the array as it came; text mode flattens each entry by position under fixed
// column names.
constexpr const char* kAuditHelp = R"(Usage: kestrinctl [--port P] [--operator NAME] [--json] audit [OPTIONS]

The record of every change, refused request and failed login, newest first (for administrators).

Options:
  --operator N    only what the account N did
  --imei I        only what concerns the device I
  --limit K       at most K rows (default 1000)
)";

}  // namespace

int audit_command(Session& session, Args& args) {
  args.set_help(kAuditHelp);
  nlohmann::json request{{"path", "audit"}};
  // Runs until the words are used up, so finish() is not needed; an option given twice keeps its
  // last value. A global --operator stands before the command word, while here it is a filter.
  while (const auto option = args.take_if_any()) {
    if (*option == "--operator") request["operator"] = args.value_of(*option);
    else if (*option == "--imei") request["imei"] = parse_imei(args.value_of(*option));
    else if (*option == "--limit") request["limit"] = parse_int(args.value_of(*option), *option);
    else throw UsageError("unknown option '" + *option + "'");
  }
  const nlohmann::json response = session.call(request);
  // Must come before response["audit"]: operator[] on a const json requires the key to exist.
  if (!response.contains("audit")) throw Refusal("the record was not shown");
  if (session.json_output()) {
    print_json(response["audit"]);
    return kOk;
  }
  std::vector<TextRow> rows;
  for (const auto& entry : response["audit"]) {
    TextRow row;
    for (const auto& value : entry) row.push_back(cell(value));
    rows.push_back(std::move(row));
  }
  print_table({"ID", "TIME", "OPERATOR", "PATH", "IMEI", "OUTCOME"}, rows);
  return kOk;
}

}  // namespace kestrinctl
