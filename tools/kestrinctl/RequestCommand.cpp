// kestrinctl request: one raw request mapping in, the raw response mapping out.
#include <iostream>
#include <iterator>

#include "Commands.hpp"

namespace kestrinctl {
namespace {

constexpr const char* kRequestHelp = R"(Usage: kestrinctl [--port P] request '<JSON object>' | -

Sends the JSON object (or the one read from standard input with -) as one request and prints the response
mapping as it came, e.g.  kestrinctl request '{"path": "devices"}'
)";

}  // namespace

int request_command(Session& session, Args& args) {
  args.set_help(kRequestHelp);
  const std::string text = args.take("request JSON (or - for standard input)");
  args.finish();
  std::string document = text;
  // Standard input is read to its end. The password prompt uses /dev/tty, so a document piped in
  // here does not get in its way.
  if (text == "-") document.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
  // With exceptions off, malformed text gives a discarded value, which is not an object, so the
  // check below covers both bad JSON and arrays or plain values.
  const nlohmann::json request = nlohmann::json::parse(document, nullptr, false);
  if (!request.is_object()) throw UsageError("the request must be one JSON object");
  // call_raw leaves the service's messages in the mapping instead of printing them. The replace
  // handler keeps invalid UTF-8 in a response from making dump throw.
  std::cout << session.call_raw(request).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << '\n';
  return kOk;
}

}  // namespace kestrinctl
