// The device links' statements, the same on both engines: a link is claimed by an upsert and released by a delete
// that names it whole, so a gateway never ends a link that a newer one replaced.
#include "server/fleet/DeviceLinks.hpp"

namespace kestrin::fleet {
namespace {

// With no WHERE clause of its own this marks every device offline. end_links without a gateway
// runs it bare, while the other uses append a condition that starts with a space.
constexpr const char* kOffline = "UPDATE devices SET connection = 0, voltage = '0.00'";

std::vector<std::int64_t> row_ids(const std::vector<DbRow>& rows) {
  std::vector<std::int64_t> ids;
  ids.reserve(rows.size());
  for (const DbRow& row : rows) ids.push_back(as_int(row.front()));
  return ids;
}

}  // namespace

// The primary key on imei keeps one row per device, and the upsert in claim_statements needs it:
// ON CONFLICT (imei) is refused without a unique constraint on that column.
void create_links_table(Database& db) {
  db.execute(
      "CREATE TABLE IF NOT EXISTS device_links (imei TEXT PRIMARY KEY, gateway TEXT NOT NULL, link BIGINT NOT NULL, "
      "since TEXT NOT NULL)");
  db.execute("CREATE INDEX IF NOT EXISTS device_links_gateway ON device_links (gateway)");
}

// The upsert overwrites whichever gateway and number held the device. If A holds link 7 and B
// claims with link 3, the row becomes (B, 3), and A's later release of (A, 7) matches nothing.
// Numbers are not compared here, since each gateway counts its own.
std::vector<DbStatement> claim_statements(std::int64_t device_row, const std::string& imei, const Link& link,
                                          const std::string& since) {
  return {
      {"INSERT INTO device_links (imei, gateway, link, since) VALUES (?, ?, ?, ?) ON CONFLICT (imei) DO UPDATE SET "
       "gateway = excluded.gateway, link = excluded.link, since = excluded.since",
       {imei, link.gateway, link.number, since}},
      {"UPDATE devices SET connection = 1 WHERE row_id = ?", {device_row}},
  };
}

bool release(Database& db, std::int64_t device_row, const std::string& imei, const Link& link) {
  // The delete comes first so that the update's NOT EXISTS sees its effect: a row still there
  // belongs to another link, and the device stays online. The result is the delete's row count,
  // the first of the two.
  return db.execute_transaction({
             {"DELETE FROM device_links WHERE imei = ? AND gateway = ? AND link = ?", {imei, link.gateway, link.number}},
             {"UPDATE devices SET connection = 0 WHERE row_id = ?1 AND NOT EXISTS "
              "(SELECT 1 FROM device_links WHERE imei = ?2)",
              {device_row, imei}},
         })
             .front() > 0;
}

std::optional<Link> current_link(Database& db, const std::string& imei) {
  const auto row = db.fetchone("SELECT gateway, link FROM device_links WHERE imei = ?", {imei});
  if (!row) return std::nullopt;
  return Link{as_text(row->at(0)), as_int(row->at(1))};
}

std::vector<std::int64_t> end_links(Database& db, const std::optional<std::string>& gateway) {
  if (!gateway) {
    // The ids are read before the update, because afterwards no device would match connection <>
    // 0.
    auto rows = row_ids(db.fetchall("SELECT row_id FROM devices WHERE connection <> 0"));
    db.execute_transaction({{kOffline, {}}, {"DELETE FROM device_links", {}}});
    return rows;
  }
  constexpr const char* kLinked = " WHERE IMEI IN (SELECT imei FROM device_links WHERE gateway = ?)";
  auto rows = row_ids(db.fetchall(std::string("SELECT row_id FROM devices") + kLinked, {*gateway}));
  // The devices are updated before the links are deleted, since kLinked finds them through those
  // very rows; in the other order the update would match no device.
  db.execute_transaction({{std::string(kOffline) + kLinked, {*gateway}},
                          {"DELETE FROM device_links WHERE gateway = ?", {*gateway}}});
  return rows;
}

std::vector<std::int64_t> end_unlinked(Database& db) {
  // The outer column is written as devices.IMEI because column names ignore case: a bare IMEI
  // inside the subquery would mean the link's own imei, and the condition would hold for any link.
  constexpr const char* kUnlinked =
      " WHERE connection <> 0 AND NOT EXISTS (SELECT 1 FROM device_links l WHERE l.imei = devices.IMEI)";
  auto rows = row_ids(db.fetchall(std::string("SELECT row_id FROM devices") + kUnlinked));
  if (!rows.empty()) db.execute(std::string(kOffline) + kUnlinked);
  return rows;
}

std::vector<std::string> linking_gateways(Database& db, const std::string& self) {
  std::vector<std::string> gateways;
  for (const DbRow& row : db.fetchall("SELECT DISTINCT gateway FROM device_links WHERE gateway <> ?", {self}))
    gateways.push_back(as_text(row.front()));
  return gateways;
}

std::vector<DbRow> link_rows(Database& db, const std::optional<std::string>& imei) {
  if (imei) return db.fetchall("SELECT imei, gateway, since FROM device_links WHERE imei = ?", {*imei});
  return db.fetchall("SELECT imei, gateway, since FROM device_links ORDER BY imei");
}

}  // namespace kestrin::fleet
