// The admin channel thread: a listener serving its connections together, replaced should its socket fail.
#pragma once
#include <chrono>
#include <stop_token>
#include <thread>

#include "common/Bytes.hpp"
#include "common/ipc/Transport.hpp"

namespace kestrin {
class Database;
struct ServiceState;

// Starts the admin channel thread on 127.0.0.1:port. The caller owns it: a stop request ends it after the
// request in progress (its response is then abandoned), and it must be joined before db_conn goes.
// Requests are served with the service's state, which must outlive the thread too.
std::jthread start_gui_IPC(Database& db_conn, ServiceState& service, unsigned short port);

// One listener's life with a fresh response cache: returns only by failing, or when the stop is requested.
void handle_gui_IPC(const Bytes& key, Database& db_conn, ServiceState& service, unsigned short port,
                    std::stop_token stop = {});

// The thread's loop: a listener after another until the stop is requested; a failed one is logged with its
// trace and replaced after the pause (the service pauses 5 seconds).
void run_gui_IPC(const Bytes& key, Database& db_conn, ServiceState& service, unsigned short port,
                 ipc::Duration pause, std::stop_token stop = {});

}  // namespace kestrin
