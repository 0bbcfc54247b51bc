// Reads the devices file through the shared CSV codec and splits its devices into import requests.
#include "common/DevicesFile.hpp"

#include <algorithm>
#include <cctype>
#include <utility>

#include "common/Csv.hpp"
#include "common/Locations.hpp"

namespace kestrin::devices_file {
namespace {

// Turns the text of a devices file into good devices and faulty lines, and good devices into
// import requests. parse reads the text twice: the CSV codec gives the rows, and row_lines gives
// the line on which each non-blank row begins. The two results are matched by order, so both must
// agree on which rows are blank.
std::string trimmed(std::string_view text) {
  const auto space = [](unsigned char c) { return std::isspace(c) != 0; };
  while (!text.empty() && space(text.front())) text.remove_prefix(1);
  while (!text.empty() && space(text.back())) text.remove_suffix(1);
  return std::string(text);
}

bool is_header(const csv::Row& row) {
  std::string first = trimmed(row.front());
  std::transform(first.begin(), first.end(), first.begin(), [](unsigned char c) { return std::tolower(c); });
  return first == "imei";
}

// The line numbers (1-based) on which the rows that are not blank begin, in order (a quoted name may span lines).
std::vector<std::size_t> row_lines(std::string_view text) {
  std::vector<std::uint64_t> starts;
  csv::RowStarts finder;
  finder.feed(text, starts);
  finder.finish(starts);
  std::vector<std::size_t> lines;
  std::size_t line = 1, counted = 0;
  for (const auto start : starts) {
    // Only the line feeds since the previous start are counted, which keeps this a single pass.
    // With rows starting at offsets 0 and 5 and line feeds at 3 and 4, the lines are 1 and 3.
    line += static_cast<std::size_t>(std::count(text.begin() + counted, text.begin() + start, '\n'));
    counted = start;
    lines.push_back(line);
  }
  return lines;
}

}  // namespace

ReadResult parse(std::string_view text) {
  const std::vector<csv::Row> rows = csv::parse(text);
  const std::vector<std::size_t> lines = row_lines(text);
  ReadResult result;
  std::size_t next = 0;
  bool first = true;
  for (const csv::Row& row : rows) {
    // Blank rows have no entry in lines, so they are skipped before next advances.
    if (row.empty()) continue;
    const std::size_t line = next < lines.size() ? lines[next++] : 0;
    // A row of spaces does have an entry, so it is dropped only after its line number is taken. It
    // also leaves first set, so a header may still follow it.
    if (row.size() == 1 && trimmed(row[0]).empty()) continue;
    // The exchange clears first on the first row with content, header or not, so a later "imei"
    // row is reported as a bad line.
    if (std::exchange(first, false) && is_header(row)) continue;
    std::string imei = trimmed(row[0]);
    if (row.size() > 2) {
      result.bad.push_back({line, BadLine::Fault::Fields, std::move(imei)});
    } else if (!is_valid_imei(imei)) {
      result.bad.push_back({line, BadLine::Fault::Imei, std::move(imei)});
    } else {
      result.devices.push_back({std::move(imei), row.size() == 2 ? trimmed(row[1]) : std::string()});
    }
  }
  return result;
}

bool is_import_answer(const nlohmann::json& response) {
  if (!response.is_object() || !response.contains("info_msg") || !response["info_msg"].is_string()) return false;
  const auto& text = response["info_msg"].get_ref<const std::string&>();
  return text.starts_with(kImportSummary) || text.starts_with(kTooManyDevices) || text.starts_with(kBadEntry);
}

std::vector<nlohmann::json> import_requests(const std::vector<Device>& devices) {
  std::vector<nlohmann::json> requests;
  // The start == 0 test lets an empty list still produce one request. 25000 devices give three
  // requests, of 10000, 10000 and 5000.
  for (std::size_t start = 0; start == 0 || start < devices.size(); start += kMaxDevices) {
    nlohmann::json list = nlohmann::json::array();
    const std::size_t end = std::min(devices.size(), start + kMaxDevices);
    // Each device goes in as a two-element array, IMEI then name.
    for (std::size_t i = start; i < end; ++i) list.push_back({devices[i].imei, devices[i].name});
    requests.push_back({{"path", "devices/import"}, {"devices", std::move(list)}});
  }
  return requests;
}

}  // namespace kestrin::devices_file
