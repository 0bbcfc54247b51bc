// The newest rows of a device's event log, found by one rule for every reader: the CSV row finder run over the
// whole log, so a quoted field that spans lines stays inside its row.
#pragma once
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <istream>
#include <optional>
#include <vector>

#include "common/Csv.hpp"

namespace kestrin {

// The newest rows that are not blank, oldest first, and the running number (from 1) of the first of them in the
// whole log.
struct EventLogTail {
  std::int64_t first_number = 1;
  std::vector<csv::Row> rows;
};

// At most `count` newest rows of the log open in `in`; rows appended while it reads are not counted. Throws
// std::runtime_error when the log cannot be read, or ends inside a quoted field.
EventLogTail read_event_log_tail(std::istream& in, std::size_t count);

// The last row of the log; nullopt when the file is absent or has no row, or its end cannot be parsed.
std::optional<csv::Row> last_event_row(const std::filesystem::path& log);

}  // namespace kestrin
