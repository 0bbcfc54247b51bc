// Reads the newest rows of an event log: one pass finds where each row begins without building any row, then
// only the newest rows are read again and parsed.
#include "server/device/EventLogTail.hpp"

#include <deque>
#include <fstream>
#include <stdexcept>
#include <string>

namespace kestrin {

namespace {

constexpr std::size_t kReadBlock = 1u << 20;

// Where the newest rows begin, where the log ended when it was measured, and the number of rows before them.
struct RowSpan {
  std::uint64_t begin = 0;
  std::uint64_t end = 0;
  std::int64_t rows_before = 0;
};

RowSpan find_newest_rows(std::istream& in, std::size_t count) {
  csv::RowStarts scanner;
  std::deque<std::uint64_t> newest;
  std::vector<std::uint64_t> starts;
  std::int64_t rows = 0;
  RowSpan span;
  const auto keep_newest = [&] {
    for (const std::uint64_t start : starts) {
      newest.push_back(start);
      if (newest.size() > count) newest.pop_front();
    }
    rows += static_cast<std::int64_t>(starts.size());
    starts.clear();
  };
  std::string block(kReadBlock, '\0');
  while (in.read(block.data(), static_cast<std::streamsize>(block.size())) || in.gcount() > 0) {
    const auto length = static_cast<std::size_t>(in.gcount());
    scanner.feed(std::string_view(block.data(), length), starts);
    keep_newest();
    span.end += length;
  }
  if (in.bad()) throw std::runtime_error("cannot read the event log");
  scanner.finish(starts);
  keep_newest();
  span.begin = newest.empty() ? span.end : newest.front();
  span.rows_before = rows - static_cast<std::int64_t>(newest.size());
  return span;
}

std::string read_range(std::istream& in, std::uint64_t begin, std::uint64_t end) {
  std::string text(end - begin, '\0');
  in.clear();
  in.seekg(static_cast<std::streamoff>(begin));
  if (!in.read(text.data(), static_cast<std::streamsize>(text.size())))
    throw std::runtime_error("cannot read the event log");
  return text;
}

}  // namespace

EventLogTail read_event_log_tail(std::istream& in, std::size_t count) {
  const RowSpan span = find_newest_rows(in, count);
  EventLogTail tail{span.rows_before + 1, {}};
  for (csv::Row& row : csv::parse(read_range(in, span.begin, span.end)))
    if (!row.empty()) tail.rows.push_back(std::move(row));
  return tail;
}

std::optional<csv::Row> last_event_row(const std::filesystem::path& log) {
  std::ifstream in(log, std::ios::binary);
  if (!in) return std::nullopt;
  try {
    EventLogTail tail = read_event_log_tail(in, 1);
    if (tail.rows.empty()) return std::nullopt;
    return std::move(tail.rows.back());
  } catch (const std::runtime_error&) {
    return std::nullopt;  // the log ends inside a quoted field: a row still being written
  }
}

}  // namespace kestrin
