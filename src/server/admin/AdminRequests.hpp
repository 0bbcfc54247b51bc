// The admin request router: the account's right to a path is checked from the shared rights table, a request's
// path picks one handler, changes, refusals and failures are recorded, and a response carries the client's waiting
// operator messages.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "server/db/Database.hpp"
#include "server/admin/Accounts.hpp"
#include "server/host/ServiceState.hpp"

namespace kestrin {

// The response mapping for one request of the account, served with the service's state; what changed in the
// devices and alerts goes into its journal. A request the handlers cannot serve (a key of the wrong type, a missing
// key, a value out of range, a statement the database refuses) is answered with an `info_msg`
// "Неправильний запит: ..."; nothing is thrown but a failure to record the request in the audit.
nlohmann::json handler(const nlohmann::json& request, Database& db, const admin::Account& account,
                       ServiceState& service);

namespace admin {
// The request's `client` id: a text of 1 to 64 characters, else empty (the shared state).
std::string client_of(const nlohmann::json& request);
}  // namespace admin

}  // namespace kestrin
