// The admin channel listener: its own thread, one authenticated request at a time, the response cache.
#pragma once
#include <chrono>
#include <stop_token>
#include <thread>

#include "common/Bytes.hpp"
#include "common/ipc/Transport.hpp"

namespace kestrin {
class SQLiteConnClass;

// Starts the admin channel thread on 127.0.0.1:port. The caller owns it: a stop request ends it after the
// request in progress (its response is then abandoned), and it must be joined before db_conn goes.
std::jthread start_gui_IPC(SQLiteConnClass& db_conn, unsigned short port);

// One listener's life with a fresh response cache: returns only by failing, or when the stop is requested.
void handle_gui_IPC(const Bytes& key, SQLiteConnClass& db_conn, unsigned short port, std::stop_token stop = {});

// The thread's loop: a listener after another until the stop is requested; a failed one is logged with its
// trace and replaced after the pause (the service pauses 5 seconds).
void run_gui_IPC(const Bytes& key, SQLiteConnClass& db_conn, unsigned short port, ipc::Duration pause,
                 std::stop_token stop = {});

}  // namespace kestrin
