// The alerts waiting for their hand-over to the alert command, stored, so that with several gateways on one database
// the one that leads runs every hand-over once, whichever gateway raised the alert, and none is lost with a gateway.
#pragma once
#include <functional>
#include <string>

#include "server/db/Database.hpp"

namespace kestrin::fleet {

// Creates the table unless it exists.
void create_handover_table(Database& db);

// Stores an alert's event (the JSON the command reads) to be handed over.
void stage_handover(Database& db, const std::string& event);

// Hands every stored event to `submit`, oldest first, and removes it once submitted: an event is handed over at
// least once (a gateway that dies between the two leaves it to the next one that leads). The number handed over.
std::size_t drain_handovers(Database& db, const std::function<void(std::string event)>& submit);

}  // namespace kestrin::fleet
