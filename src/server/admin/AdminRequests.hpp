// The admin request router: a request mapping's path picks one handler; every response may carry one
// pending operator message from the "GUI" queue.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "server/SQLiteConn.hpp"

namespace kestrin {

// The response mapping for one request. Throws when a handler fails (the request then gets no response).
nlohmann::json handler(const nlohmann::json& request, SQLiteConnClass& db);

namespace admin {
// The pieces of a request path: the URL path part (query and fragment cut off), split on "/", without the one
// empty piece a leading "/" gives. An empty path gives no piece.
std::vector<std::string> path_pieces(std::string_view path);
}  // namespace admin

}  // namespace kestrin
