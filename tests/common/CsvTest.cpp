// CSV codec: minimal quoting, CR LF rows, and the reader's line ends, blank lines and multi-line fields.
#include <stdexcept>

#include <gtest/gtest.h>

#include "common/Csv.hpp"

namespace kestrin::csv {
namespace {

TEST(CsvTest, FormatQuotesOnlyWhenNeeded) {
  struct Case {
    Row row;
    std::string line;
  };
  // A row holding one empty field is written as a pair of quotes, which keeps it apart from a row
  // without fields, written as a bare line end.
  const Case cases[] = {
      {{"a", "b c", "1"}, "a,b c,1\r\n"},
      {{"a,b"}, "\"a,b\"\r\n"},
      {{"say \"hi\""}, "\"say \"\"hi\"\"\"\r\n"},
      {{"two\nlines", "cr\r"}, "\"two\nlines\",\"cr\r\"\r\n"},
      {{"", "x", ""}, ",x,\r\n"},
      {{""}, "\"\"\r\n"},
      {{}, "\r\n"},
      {{"Київ"}, "Київ\r\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(format_row(c.row), c.line);
}

TEST(CsvTest, ParseRowEndsBlankLinesAndLastRowWithoutEnd) {
  struct Case {
    std::string text;
    std::vector<Row> rows;
  };
  // A blank line is kept as a row without fields: "a\r\n\r\nb\n" gives three rows, the middle one
  // empty. An empty text gives no rows.
  const Case cases[] = {
      {"a,b\r\nc,d\r\n", {{"a", "b"}, {"c", "d"}}},
      {"a,b\nc,d\n", {{"a", "b"}, {"c", "d"}}},
      {"a,b\nc,d", {{"a", "b"}, {"c", "d"}}},
      {"a\r\n\r\nb\n", {{"a"}, {}, {"b"}}},
      {"a,,\n", {{"a", "", ""}}},
      {"\"x,\"\"y\"\"\",z\n", {{"x,\"y\"", "z"}}},
      {"\"one\r\ntwo\",3\r\n", {{"one\r\ntwo", "3"}}},
      {"\"\"\r\n", {{""}}},
      {"", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(parse(c.text), c.rows) << c.text;
}

TEST(CsvTest, FormattedRowsReadBack) {
  // The last two rows are the pair that is easily confused, one empty field and no field at all.
  const std::vector<Row> rows = {{"1", "0501234567", "note, with comma", "\"quoted\""}, {"multi\r\nline", ""}, {""}, {}};
  std::string text;
  for (const auto& row : rows) text += format_row(row);
  EXPECT_EQ(parse(text), rows);
}

TEST(CsvTest, UnterminatedQuotedFieldFails) {
  // The open quote takes in the line ends that follow, so the text runs out inside the field.
  EXPECT_THROW(parse("a,\"open\nrow\n"), std::runtime_error);
}

}  // namespace
}  // namespace kestrin::csv
