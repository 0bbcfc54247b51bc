// The admin request router: the account's right to a path is checked from the shared rights table, a request's
// path picks one handler, changes and refusals are recorded, and every response may carry one pending operator
// message of the client that asks.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "server/db/SQLiteConn.hpp"
#include "server/admin/Accounts.hpp"

namespace kestrin {

// The response mapping for one request of the account. Throws when a handler fails (the request then gets no
// response).
nlohmann::json handler(const nlohmann::json& request, SQLiteConnClass& db, const admin::Account& account);

namespace admin {
// The request's `client` id: a text of 1 to 64 characters, else empty (the shared state).
std::string client_of(const nlohmann::json& request);
}  // namespace admin

}  // namespace kestrin
