// Fuzzes the CSV codec: any text parses or is refused cleanly, and every parsed row survives a round trip.
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string_view>

#include "common/Csv.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kestrin;
  std::vector<csv::Row> rows;
  try {
    rows = csv::parse(std::string_view(reinterpret_cast<const char*>(data), size));
  } catch (const std::runtime_error&) {
    return 0;
  }
  for (const auto& row : rows) {
    // A row of one empty field writes as a blank line, which reads back as an empty row.
    if (row.empty() || (row.size() == 1 && row[0].empty())) continue;
    const auto again = csv::parse(csv::format_row(row));
    if (again.size() != 1 || again[0] != row) __builtin_trap();
  }
  return 0;
}
