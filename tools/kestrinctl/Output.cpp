// Table layout with UTF-8 aware widths (device names and notes are often Ukrainian).
#include "Output.hpp"

#include <algorithm>
#include <iostream>

namespace kestrinctl {
namespace {

// Prints answers as aligned tables or as JSON. Widths are counted by skipping UTF-8 continuation
// bytes, so "Дім" is 3 wide although it takes 6 bytes. print_table measures every cell before
// print_row writes a line, and print_answer chooses between the two forms.
std::size_t width(const std::string& text) {
  return static_cast<std::size_t>(
      std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

void print_row(const TextRow& row, const std::vector<std::size_t>& widths) {
  std::string line;
  for (std::size_t i = 0; i < row.size(); ++i) {
    line += row[i];
    // A cell 2 wide in a column 5 wide gets 3 + 2 spaces. The subtraction is unsigned, so
    // widths[i] must be at least the cell's width, as print_table's maximum ensures. The last cell
    // gets no padding.
    if (i + 1 < row.size()) line += std::string(widths[i] - width(row[i]) + 2, ' ');
  }
  std::cout << line << '\n';
}

}  // namespace

void print_table(const TextRow& header, const std::vector<TextRow>& rows) {
  std::vector<std::size_t> widths(header.size());
  for (std::size_t i = 0; i < header.size(); ++i) widths[i] = width(header[i]);
  for (const TextRow& row : rows) {
    for (std::size_t i = 0; i < row.size() && i < widths.size(); ++i) widths[i] = std::max(widths[i], width(row[i]));
  }
  print_row(header, widths);
  for (const TextRow& row : rows) print_row(row, widths);
}

void print_json(const nlohmann::json& value) {
  // Invalid UTF-8 is replaced, where the default handler would throw; other non-ASCII text is
  // written as it is.
  std::cout << value.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) << '\n';
}

std::string cell(const nlohmann::json& value) {
  // Strings are taken out directly because dump() would add quotes and escapes.
  if (value.is_string()) return value.get<std::string>();
  if (value.is_null()) return {};
  return value.dump();
}

void print_answer(bool json_output, const nlohmann::json& answer, const TextRow& header,
                  const std::function<TextRow(const nlohmann::json&)>& row) {
  if (json_output) {
    print_json(answer);
    return;
  }
  std::vector<TextRow> rows;
  for (const auto& entry : answer) rows.push_back(row(entry));
  print_table(header, rows);
}

}  // namespace kestrinctl
