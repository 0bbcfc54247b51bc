// The event log is read with the project's CSV codec; each non-blank row gets a running number from 1, and
// only the newest rows are parsed and sent.
#include "server/admin/EventHandlers.hpp"

#include <deque>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <vector>

#include "common/Csv.hpp"
#include "common/Locations.hpp"

namespace kestrin::admin {
namespace {

constexpr std::size_t kReadBlock = 1u << 20;

// A missing log is created empty. Opened for appending, never truncated: the device side may be writing its
// first row at this very moment.
std::ifstream open_or_create(const std::filesystem::path& file) {
  if (!std::ofstream(file, std::ios::binary | std::ios::app)) throw std::runtime_error("cannot open " + file.string());
  std::ifstream in(file, std::ios::binary);
  if (!in) throw std::runtime_error("cannot open " + file.string());
  return in;
}

// The newest rows of a log: where they begin, where the log ended when it was measured, and the running
// number of the first of them in the whole log.
struct Tail {
  std::uint64_t begin = 0;
  std::uint64_t end = 0;
  std::int64_t first_number = 1;
};

// One pass over the whole log that only finds where its rows begin; rows appended later are not counted.
Tail find_tail(std::ifstream& in, std::size_t rows_kept) {
  csv::RowStarts scanner;
  std::deque<std::uint64_t> newest;
  std::vector<std::uint64_t> starts;
  std::int64_t rows = 0;
  Tail tail;
  const auto keep_newest = [&] {
    for (const std::uint64_t start : starts) {
      newest.push_back(start);
      if (newest.size() > rows_kept) newest.pop_front();
    }
    rows += static_cast<std::int64_t>(starts.size());
    starts.clear();
  };
  std::string block(kReadBlock, '\0');
  while (in.read(block.data(), static_cast<std::streamsize>(block.size())) || in.gcount() > 0) {
    const auto length = static_cast<std::size_t>(in.gcount());
    scanner.feed(std::string_view(block.data(), length), starts);
    keep_newest();
    tail.end += length;
  }
  if (in.bad()) throw std::runtime_error("cannot read the event log");
  scanner.finish(starts);
  keep_newest();
  tail.begin = newest.empty() ? tail.end : newest.front();
  tail.first_number = rows - static_cast<std::int64_t>(newest.size()) + 1;
  return tail;
}

std::string read_range(std::ifstream& in, std::uint64_t begin, std::uint64_t end) {
  std::string text(end - begin, '\0');
  in.clear();
  in.seekg(static_cast<std::streamoff>(begin));
  if (!in.read(text.data(), static_cast<std::streamsize>(text.size()))) {
    throw std::runtime_error("cannot read the event log");
  }
  return text;
}

}  // namespace

nlohmann::json handle_events(const std::string& imei, const nlohmann::json&, SQLiteConnClass&) {
  std::ifstream in = open_or_create(event_log_path(imei));
  const Tail tail = find_tail(in, kMaxEventRows);
  nlohmann::json events = nlohmann::json::array();
  std::int64_t number = tail.first_number;
  for (const csv::Row& row : csv::parse(read_range(in, tail.begin, tail.end))) {
    if (row.empty()) continue;
    nlohmann::json event{number++};
    for (const std::string& field : row) event.push_back(field);
    events.push_back(std::move(event));
  }
  return {{"events_" + imei, std::move(events)}};
}

nlohmann::json handle_events_delete(const std::string& imei, const nlohmann::json&, SQLiteConnClass&) {
  const std::filesystem::path file = event_log_path(imei);
  if (std::filesystem::exists(file)) std::filesystem::resize_file(file, 0);
  return {{"events_" + imei, nlohmann::json::array()}};
}

}  // namespace kestrin::admin
