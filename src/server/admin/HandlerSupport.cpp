// Logger, path ids, key-error line and row conversion of the admin request handlers.
#include "server/admin/HandlerSupport.hpp"

#include <charconv>

#include "common/Logging.hpp"

namespace kestrin::admin {
namespace {

// Converts database rows to JSON and gives the handlers their logger and path ids. std::visit
// picks the overload for the type a column holds; row_to_json gathers one row's values in column
// order, and rows_to_json does so for each row. An empty result gives an empty list, not null.
struct ColumnToJson {
  nlohmann::json operator()(std::monostate) const { return nullptr; }
  nlohmann::json operator()(std::int64_t value) const { return value; }
  nlohmann::json operator()(double value) const { return value; }
  nlohmann::json operator()(const std::string& value) const { return value; }
  nlohmann::json operator()(const Bytes& value) const { return to_hex(value); }
};

}  // namespace

std::shared_ptr<spdlog::logger> log() { return logging::get("IPC_server"); }

std::optional<std::int64_t> parse_id(std::string_view text) {
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars stops at the first character it cannot use, so the end check refuses trailing text:
  // "12" gives 12, while "12a", "", "0", "-3" and a number too large for 64 bits give nullopt.
  if (error != std::errc() || end != text.data() + text.size() || value <= 0) return std::nullopt;
  return value;
}

void log_key_error(const nlohmann::json& data) {
  // The replace handler substitutes invalid UTF-8; the default one would throw while logging.
  SPDLOG_LOGGER_ERROR(log(), "KeyError in {}", data.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

nlohmann::json row_to_json(const DbRow& row) {
  nlohmann::json values = nlohmann::json::array();
  for (const DbValue& value : row) values.push_back(std::visit(ColumnToJson{}, value));
  return values;
}

nlohmann::json rows_to_json(const std::vector<DbRow>& rows) {
  nlohmann::json list = nlohmann::json::array();
  for (const DbRow& row : rows) list.push_back(row_to_json(row));
  return list;
}

}  // namespace kestrin::admin
