// The device links read from the shared device_links table; a bad `imei` is refused before any read.
#include "server/admin/LinkHandlers.hpp"

#include <optional>
#include <stdexcept>
#include <string>

#include "common/Locations.hpp"
#include "server/admin/HandlerSupport.hpp"
#include "server/fleet/DeviceLinks.hpp"

namespace kestrin::admin {
namespace {

// The one device the request asks about, if it names one.
std::optional<std::string> asked_imei(const nlohmann::json& data) {
  const auto imei = data.find("imei");
  if (imei == data.end()) return std::nullopt;
  std::string text = imei->get<std::string>();
  if (!is_valid_imei(text)) throw std::invalid_argument("'imei' must be 15 decimal digits");
  return text;
}

}  // namespace

nlohmann::json handle_device_links(const nlohmann::json& data, Database& db) {
  return {{"links", rows_to_json(fleet::link_rows(db, asked_imei(data)))}};
}

}  // namespace kestrin::admin
