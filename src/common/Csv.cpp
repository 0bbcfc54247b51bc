// The project's CSV codec: minimal quoting on write, quoted multi-line fields and LF or CR LF rows on read.
#include "common/Csv.hpp"

#include <stdexcept>

namespace kestrin::csv {

namespace {

bool needs_quotes(const std::string& field) { return field.find_first_of(",\"\r\n") != std::string::npos; }

void append_field(std::string& line, const std::string& field) {
  if (!needs_quotes(field)) {
    line += field;
    return;
  }
  line.push_back('"');
  for (const char c : field) {
    if (c == '"') line.push_back('"');
    line.push_back(c);
  }
  line.push_back('"');
}

// Walks a CSV text one row at a time.
class RowReader {
 public:
  explicit RowReader(std::string_view text) : text_(text) {}

  bool done() const { return pos_ >= text_.size(); }

  Row next() {
    Row row;
    if (at_line_end()) {
      skip_line_end();
      return row;
    }
    while (true) {
      row.push_back(field());
      if (done()) return row;
      if (text_[pos_] == ',') {
        ++pos_;
        continue;
      }
      skip_line_end();
      return row;
    }
  }

 private:
  bool at_line_end() const { return text_[pos_] == '\n' || text_.substr(pos_, 2) == "\r\n"; }

  void skip_line_end() { pos_ += text_[pos_] == '\r' ? 2 : 1; }

  std::string field() { return !done() && text_[pos_] == '"' ? quoted() : plain(); }

  std::string plain() {
    std::string value;
    while (!done() && text_[pos_] != ',' && !at_line_end()) value.push_back(text_[pos_++]);
    return value;
  }

  std::string quoted() {
    std::string value;
    ++pos_;
    while (true) {
      if (done()) throw std::runtime_error("CSV text ends inside a quoted field");
      const char c = text_[pos_++];
      if (c != '"') {
        value.push_back(c);
      } else if (!done() && text_[pos_] == '"') {
        value.push_back('"');
        ++pos_;
      } else {
        break;
      }
    }
    // Text between the closing quote and the next separator belongs to the field, as readers usually do.
    return value + plain();
  }

  std::string_view text_;
  std::size_t pos_ = 0;
};

}  // namespace

std::string format_row(const Row& fields) {
  // A lone empty field is quoted so that the row does not read back as a blank line.
  if (fields.size() == 1 && fields[0].empty()) return "\"\"\r\n";
  std::string line;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) line.push_back(',');
    append_field(line, fields[i]);
  }
  line += "\r\n";
  return line;
}

std::vector<Row> parse(std::string_view text) {
  std::vector<Row> rows;
  RowReader reader(text);
  while (!reader.done()) rows.push_back(reader.next());
  return rows;
}

void RowStarts::feed(std::string_view piece, std::vector<std::uint64_t>& starts) {
  for (const char c : piece) {
    if (!field_text(c)) step(c, starts);
    ++offset_;
  }
}

// Most bytes are plain or quoted field text that leaves the state as it is: they are passed over here.
bool RowStarts::field_text(char c) const {
  return (state_ == State::Plain && c != ',' && c != '\n' && c != '\r') || (state_ == State::Quoted && c != '"');
}

void RowStarts::finish(std::vector<std::uint64_t>& starts) {
  if (state_ == State::RowStartCr) starts.push_back(offset_ - 1);
  state_ = State::RowStart;
}

// The same decisions as RowReader: a line end at a row's start is a blank row; a quote opens a quoted field
// only at a field's start; text after a closing quote runs on as plain text; a lone CR is text.
void RowStarts::step(char c, std::vector<std::uint64_t>& starts) {
  switch (state_) {
    case State::RowStart:
      if (c == '\n') return;
      if (c == '\r') {
        state_ = State::RowStartCr;
        return;
      }
      starts.push_back(offset_);
      state_ = c == '"' ? State::Quoted : c == ',' ? State::FieldStart : State::Plain;
      return;
    case State::RowStartCr:
      if (c == '\n') {
        state_ = State::RowStart;
        return;
      }
      starts.push_back(offset_ - 1);
      plain(c);
      return;
    case State::FieldStart:
      if (c == '"') {
        state_ = State::Quoted;
        return;
      }
      plain(c);
      return;
    case State::PlainCr:
      if (c == '\n') {
        state_ = State::RowStart;
        return;
      }
      plain(c);
      return;
    case State::Quoted:
      if (c == '"') state_ = State::QuoteInQuoted;
      return;
    case State::QuoteInQuoted:
      if (c == '"') {
        state_ = State::Quoted;
        return;
      }
      plain(c);
      return;
    case State::Plain:
      plain(c);
      return;
  }
}

void RowStarts::plain(char c) {
  state_ = c == ',' ? State::FieldStart : c == '\n' ? State::RowStart : c == '\r' ? State::PlainCr : State::Plain;
}

}  // namespace kestrin::csv
