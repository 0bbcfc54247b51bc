// The last row of a device's event log, read from the end of the file only (event logs grow without bound).
#pragma once
#include <cstddef>
#include <filesystem>
#include <optional>

#include "common/Csv.hpp"

namespace kestrin {

inline constexpr std::size_t kEventLogTailSize = 64 * 1024;

// The last row of the log, parsed from at most its last `tail_size` bytes; nullopt when the file is absent or
// empty, or its end cannot be parsed.
std::optional<csv::Row> last_event_row(const std::filesystem::path& log, std::size_t tail_size = kEventLogTailSize);

}  // namespace kestrin
