// The one CSV codec of the project (event logs, users file): minimal quoting, doubled quotes, CR LF rows.
#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace kestrin::csv {

using Row = std::vector<std::string>;

// One row ending with "\r\n"; a field is quoted only when it holds a comma, a quote, CR or LF.
std::string format_row(const Row& fields);

// All rows of a text. A blank line gives an empty row; quoted fields may span lines; rows may end in
// LF or CR LF. Throws std::runtime_error for an unterminated quoted field.
std::vector<Row> parse(std::string_view text);

}  // namespace kestrin::csv
