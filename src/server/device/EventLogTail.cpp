// Reads the end of an event log: the tail is cut at the first line end so that parsing starts at a row.
#include "server/device/EventLogTail.hpp"

#include <fstream>
#include <stdexcept>
#include <string>

namespace kestrin {

namespace {

// The last `tail_size` bytes of the file, starting after the first line end when the file is longer.
std::string read_tail(std::ifstream& in, std::size_t tail_size) {
  in.seekg(0, std::ios::end);
  const auto size = static_cast<std::size_t>(in.tellg());
  const std::size_t start = size > tail_size ? size - tail_size : 0;
  std::string text(size - start, '\0');
  in.seekg(static_cast<std::streamoff>(start));
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  text.resize(static_cast<std::size_t>(in.gcount()));
  if (start == 0) return text;
  const auto line_end = text.find('\n');
  return line_end == std::string::npos ? std::string() : text.substr(line_end + 1);
}

}  // namespace

std::optional<csv::Row> last_event_row(const std::filesystem::path& log, std::size_t tail_size) {
  std::ifstream in(log, std::ios::binary);
  if (!in) return std::nullopt;
  try {
    auto rows = csv::parse(read_tail(in, tail_size));
    if (rows.empty()) return std::nullopt;
    return std::move(rows.back());
  } catch (const std::runtime_error&) {
    return std::nullopt;  // the cut fell inside a quoted field spanning lines
  }
}

}  // namespace kestrin
