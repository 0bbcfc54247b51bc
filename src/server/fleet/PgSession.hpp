// A libpq connection that one fleet part keeps to itself, and the statements it runs on it one at a time.
#pragma once
#include <libpq-fe.h>

#include <memory>
#include <string>
#include <vector>

#include "server/db/Database.hpp"

namespace kestrin::fleet {

using PgHandle = std::unique_ptr<PGconn, decltype(&PQfinish)>;
using PgResultHandle = std::unique_ptr<PGresult, decltype(&PQclear)>;

// Connects with a libpq connection string; the client encoding is UTF-8 and the server's notices go to the DEBUG
// log. Throws DatabaseError with libpq's message, which never repeats the string itself.
PgHandle pg_connect(const std::string& conninfo);

// Runs one statement, its parameters given as text to $1..$n; its result, or DatabaseError with the server's message.
PgResultHandle pg_run(PGconn* conn, const std::string& sql, const std::vector<std::string>& params = {});

}  // namespace kestrin::fleet
