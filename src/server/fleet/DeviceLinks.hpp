// The device_links table: which gateway holds each device's link now, so that gateways sharing one database agree
// on it. The newest link wins; a link that ends marks its device offline only while it is still the newest.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "server/db/Database.hpp"

namespace kestrin::fleet {

// One link: the gateway that holds it and its number there (numbers start again with each start of a gateway,
// whose links of an earlier start are gone by then).
struct Link {
  std::string gateway;
  std::int64_t number = 0;
  bool operator==(const Link&) const = default;
};

// Creates the table unless it exists.
void create_links_table(Database& db);

// The statements that record `link` as the device's newest one, made at `since` (local time), and mark the device
// online: run them in one transaction.
std::vector<DbStatement> claim_statements(std::int64_t device_row, const std::string& imei, const Link& link,
                                          const std::string& since);

// Ends the device's link when it is still the newest: its row goes and the device is marked offline, in one
// transaction; false (nothing written) when a newer link holds the device.
bool release(Database& db, std::int64_t device_row, const std::string& imei, const Link& link);

// The device's newest link, if any.
std::optional<Link> current_link(Database& db, const std::string& imei);

// Ends the links of the gateway (or, with no gateway, every link) and marks their devices offline; with no gateway,
// every device is marked offline, linked or not. The row_ids of the devices marked offline.
std::vector<std::int64_t> end_links(Database& db, const std::optional<std::string>& gateway);

// Marks offline the devices marked online that no link holds (a status written after the link ended); their row_ids.
std::vector<std::int64_t> end_unlinked(Database& db);

// The gateways that hold links now, `self` left out.
std::vector<std::string> linking_gateways(Database& db, const std::string& self);

// [IMEI, gateway, since] of every link, or of the one device's, by IMEI.
std::vector<DbRow> link_rows(Database& db, const std::optional<std::string>& imei = std::nullopt);

}  // namespace kestrin::fleet
