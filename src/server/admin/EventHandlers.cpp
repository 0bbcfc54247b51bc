// The event log is read as every reader of it reads its rows; each non-blank row gets a running number from 1,
// and only the newest rows are sent.
#include "server/admin/EventHandlers.hpp"

#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "common/Locations.hpp"
#include "server/device/EventLogTail.hpp"

namespace kestrin::admin {
namespace {

// A missing log is created empty. Opened for appending, never truncated: the device side may be writing its
// first row at this very moment.
std::ifstream open_or_create(const std::filesystem::path& file) {
  if (!std::ofstream(file, std::ios::binary | std::ios::app)) throw std::runtime_error("cannot open " + file.string());
  std::ifstream in(file, std::ios::binary);
  if (!in) throw std::runtime_error("cannot open " + file.string());
  return in;
}

}  // namespace

nlohmann::json handle_events(const std::string& imei, const nlohmann::json&, Database&) {
  std::ifstream in = open_or_create(event_log_path(imei));
  const EventLogTail tail = read_event_log_tail(in, kMaxEventRows);
  nlohmann::json events = nlohmann::json::array();
  std::int64_t number = tail.first_number;
  for (const csv::Row& row : tail.rows) {
    nlohmann::json event{number++};
    for (const std::string& field : row) event.push_back(field);
    events.push_back(std::move(event));
  }
  return {{"events_" + imei, std::move(events)}};
}

nlohmann::json handle_events_delete(const std::string& imei, const nlohmann::json&, Database&) {
  const std::filesystem::path file = event_log_path(imei);
  if (std::filesystem::exists(file)) std::filesystem::resize_file(file, 0);
  return {{"events_" + imei, nlohmann::json::array()}};
}

}  // namespace kestrin::admin
