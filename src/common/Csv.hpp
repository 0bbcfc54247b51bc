// The one CSV codec of the project (event logs, users file): minimal quoting, doubled quotes, CR LF rows.
#pragma once
#include <cstdint>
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

// Follows a CSV text fed in pieces, as parse() reads it, and finds where each row that is not blank begins,
// without building any row: a long file can be measured in one pass with little memory.
class RowStarts {
 public:
  // Feeds the next piece; appends to `starts` the offset (from the start of the whole text) of each row
  // that is not blank, once it is known to begin.
  void feed(std::string_view piece, std::vector<std::uint64_t>& starts);

  // The text has ended: a last row made of a lone carriage return is known only now.
  void finish(std::vector<std::uint64_t>& starts);

 private:
  enum class State { RowStart, RowStartCr, FieldStart, Plain, PlainCr, Quoted, QuoteInQuoted };

  bool field_text(char c) const;
  void step(char c, std::vector<std::uint64_t>& starts);
  void plain(char c);

  State state_ = State::RowStart;
  std::uint64_t offset_ = 0;
};

}  // namespace kestrin::csv
