// kestrinctl devices import: the devices of a devices file registered through `devices/import` requests.
#include <fstream>
#include <iostream>
#include <iterator>

#include "Commands.hpp"
#include "Output.hpp"
#include "common/DevicesFile.hpp"

namespace kestrinctl {
namespace {

using kestrin::devices_file::BadLine;

// The whole text of the file, or of standard input for "-"; a Refusal when the file cannot be read.
std::string read_text(const std::string& file) {
  if (file == "-") return {std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>()};
  std::ifstream in(file, std::ios::binary);
  if (!in) throw Refusal("cannot read " + file);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string fault_text(const BadLine& line) {
  return line.fault == BadLine::Fault::Imei ? "'" + line.text + "' is not a 15-digit IMEI"
                                            : "more than two fields (IMEI,name)";
}

kestrin::devices_file::ReadResult read_devices(const std::string& file) {
  try {
    return kestrin::devices_file::parse(read_text(file));
  } catch (const std::runtime_error& error) {
    throw Refusal(file + ": " + error.what());
  }
}

}  // namespace

int import_devices(Session& session, const std::string& file) {
  const auto read = read_devices(file);
  for (const BadLine& line : read.bad) std::cerr << file << ":" << line.line << ": " << fault_text(line) << "\n";
  if (!read.bad.empty())
    throw Refusal(std::to_string(read.bad.size()) + " lines of " + file + " are not devices; nothing was imported");
  nlohmann::json response;
  for (const auto& request : kestrin::devices_file::import_requests(read.devices)) {
    response = session.call(request);
    if (!response.contains("deviceList")) throw Refusal("the import was refused");
  }
  if (session.json_output()) print_json(response["deviceList"]);
  return kOk;
}

}  // namespace kestrinctl
