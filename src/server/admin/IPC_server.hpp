// The admin channel listener: its own thread, one authenticated request at a time, the response cache.
#pragma once

namespace kestrin {
class SQLiteConnClass;

// Starts the admin channel thread (detached: it never keeps the process alive) on 127.0.0.1:port.
void start_gui_IPC(SQLiteConnClass& db_conn, unsigned short port);

}  // namespace kestrin
