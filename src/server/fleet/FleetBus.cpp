// The notifications a gateway sends: one JSON object each, small enough for PostgreSQL's payload limit (a list of
// devices is split over several).
#include "server/fleet/FleetBus.hpp"

#include <algorithm>

#include "common/Logging.hpp"
#include "server/fleet/Notify.hpp"

namespace kestrin::fleet {
namespace {

using json = nlohmann::json;

// Row ids a notification lists at the most: 500 ids of up to 15 digits stay far below the payload limit.
constexpr std::size_t kRowsPerEvent = 500;

std::string text(const json& event) { return event.dump(-1, ' ', false, json::error_handler_t::replace); }

}  // namespace

FleetBus::FleetBus(Database& db, std::string gateway) : db_(db), gateway_(std::move(gateway)) {}

json FleetBus::event(const char* kind) const { return {{"from", gateway_}, {"kind", kind}}; }

void FleetBus::publish(const json& event) {
  try {
    const DbStatement notify = notify_statement(kFleetChannel, text(event));
    db_.fetchone(notify.sql, notify.params);
  } catch (const std::exception& error) {
    SPDLOG_LOGGER_ERROR(logging::get("Fleet"), "The other gateways were not told of a change ({}): {}",
                        event.value("kind", ""), error.what());
  }
}

// This returns a statement instead of publishing because PostgreSQL delivers a notification only
// when its transaction commits: a claim that rolls back is announced to nobody, and a listener
// that hears of the link can already read its row.
DbStatement FleetBus::link_claimed(const std::string& imei, std::int64_t row, std::int64_t link) const {
  json claimed = event("link");
  claimed["imei"] = imei;
  claimed["row"] = row;
  claimed["link"] = link;
  return notify_statement(kFleetChannel, text(claimed));
}

void FleetBus::links_ended(const std::vector<std::int64_t>& rows) {
  // With 1200 rows this sends three notifications, for indexes 0-499, 500-999 and 1000-1199; the
  // min() below stops the last one at the end of the list. An empty list sends none.
  for (std::size_t first = 0; first < rows.size(); first += kRowsPerEvent) {
    json ended = event("unlinked");
    const auto last = rows.begin() + static_cast<std::ptrdiff_t>(std::min(rows.size(), first + kRowsPerEvent));
    ended["rows"] = std::vector<std::int64_t>(rows.begin() + static_cast<std::ptrdiff_t>(first), last);
    publish(ended);
  }
}

// The sender acts on this event too when its own listener receives it, as dispatch handles
// commands before it drops a gateway's own events.
void FleetBus::command_stored(const std::string& imei, std::int64_t id, const std::string& client) {
  json stored = event("command");
  stored["imei"] = imei;
  stored["id"] = id;
  stored["client"] = client;
  publish(stored);
}

void FleetBus::command_cancelled(const std::string& imei, std::int64_t id) {
  json cancelled = event("cancel");
  cancelled["imei"] = imei;
  cancelled["id"] = id;
  publish(cancelled);
}

void FleetBus::users_changed(const std::string& imei) {
  json changed = event("users");
  changed["imei"] = imei;
  publish(changed);
}

void FleetBus::message(const DeviceMessage& message, const std::optional<std::string>& result_for) {
  json told = event("message");
  told["type"] = message.msg_type;
  told["text"] = message.message;
  // The key is left out, not set to null, when there is no client: dispatch tests only for its
  // presence and then reads it as a string, which would throw on null.
  if (result_for) told["for"] = *result_for;
  publish(told);
}

void FleetBus::journal(const admin::ChangeJournal::Shared& change) {
  json shared = event("journal");
  // The kind travels as its enum number, so gateways that share a database must agree on the
  // numbering; reordering the enumerators changes what the others understand.
  shared["change"] = static_cast<int>(change.kind);
  shared["row"] = change.row_id;
  shared["imei"] = change.imei;
  publish(shared);
}

void FleetBus::handover_waiting() { publish(event("handover")); }

admin::ChangeJournal::Shared shared_change(const json& event) {
  using Kind = admin::ChangeJournal::Shared::Kind;
  const int kind = event.at("change").get<int>();
  // The bounds are checked before the cast, so a number outside the enum never reaches the
  // journal. They name the first and last accepted kinds: one added after alert_settings is
  // refused until the upper bound moves. The throw ends in on_notification, which logs the event
  // and skips it.
  if (kind < static_cast<int>(Kind::device) || kind > static_cast<int>(Kind::alert_settings))
    throw std::invalid_argument("unknown journal change " + std::to_string(kind));
  return {static_cast<Kind>(kind), event.at("row").get<std::int64_t>(), event.at("imei").get<std::string>()};
}

}  // namespace kestrin::fleet
