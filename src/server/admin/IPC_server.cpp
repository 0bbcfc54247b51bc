// The admin channel thread: reads the channel key once, then keeps a listener running, re-creating it should its
// listening socket fail.
#include "server/admin/IPC_server.hpp"

#include <condition_variable>
#include <mutex>
#include <thread>

#include "common/Logging.hpp"
#include "server/db/Database.hpp"
#include "server/admin/AdminKey.hpp"
#include "server/admin/AdminListener.hpp"
#include "server/admin/HandlerSupport.hpp"

namespace kestrin {
namespace {

constexpr auto kRestartPause = std::chrono::seconds(5);

// Waits for the pause to pass; a stop request ends the wait at once.
void pause_unless_stopped(ipc::Duration pause, std::stop_token stop) {
  std::mutex mutex;
  std::condition_variable_any woken;
  std::unique_lock lock(mutex);
  woken.wait_for(lock, stop, pause, [] { return false; });
}

}  // namespace

void handle_gui_IPC(const Bytes& key, Database& db_conn, ServiceState& service, unsigned short port,
                    std::stop_token stop) {
  admin::AdminListener(key, db_conn, service, port).run(stop);
}

void run_gui_IPC(const Bytes& key, Database& db_conn, ServiceState& service, unsigned short port,
                 ipc::Duration pause, std::stop_token stop) {
  while (!stop.stop_requested()) {
    try {
      handle_gui_IPC(key, db_conn, service, port, stop);
    } catch (const std::exception& error) {
      SPDLOG_LOGGER_ERROR(admin::log(), "{}\n{}", "Admin channel listener failed", logging::trace(error));
      pause_unless_stopped(pause, stop);
    }
  }
}

std::jthread start_gui_IPC(Database& db_conn, ServiceState& service, unsigned short port) {
  SPDLOG_LOGGER_INFO(admin::log(), "gui port: {}", port);
  return std::jthread([&db_conn, &service, port](std::stop_token stop) {
    Bytes key;
    try {
      key = admin::channel_key_at_start(db_conn);
    } catch (const std::exception& error) {
      SPDLOG_LOGGER_ERROR(admin::log(), "{}\n{}", "Cannot read the channel key; the admin channel is not served",
                          logging::trace(error));
      return;
    }
    run_gui_IPC(key, db_conn, service, port, kRestartPause, stop);
  });
}

}  // namespace kestrin
