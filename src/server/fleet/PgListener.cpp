// PgListener: the socket's readiness wakes a PQconsumeInput and PQnotifies round; a lost connection starts a timer
// that reconnects with a doubling delay. Every handler it queues checks the running flag it was given.
#include "server/fleet/PgListener.hpp"

#include <algorithm>
#include <exception>
#include <utility>

#include "common/Logging.hpp"
#include "server/db/PgPipeline.hpp"

namespace kestrin::fleet {
namespace {

constexpr std::chrono::milliseconds kFirstRetry{100};
constexpr std::chrono::milliseconds kLongestRetry{5000};

using OwnedNotify = std::unique_ptr<PGnotify, decltype(&PQfreemem)>;

const std::shared_ptr<spdlog::logger>& listener_log() {
  static const auto log = logging::get("PgListener");
  return log;
}

// LISTEN takes an identifier, which cannot be passed as a parameter, so the name is quoted into
// the text. Quoting also keeps its case: Fleet becomes LISTEN "Fleet", where a bare Fleet would be
// folded to fleet.
std::string listen_statement(PGconn* conn, const std::string& channel) {
  std::unique_ptr<char, decltype(&PQfreemem)> quoted(PQescapeIdentifier(conn, channel.data(), channel.size()),
                                                     &PQfreemem);
  if (!quoted) throw DatabaseError("cannot quote the channel name: " + pg_error(conn, nullptr));
  return std::string("LISTEN ") + quoted.get();
}

}  // namespace

PgListener::PgListener(asio::any_io_executor executor, std::string conninfo, std::vector<std::string> channels,
                       Handler on_notify, std::function<void()> on_resumed)
    : executor_(executor),
      conninfo_(std::move(conninfo)),
      channels_(std::move(channels)),
      on_notify_(std::move(on_notify)),
      on_resumed_(std::move(on_resumed)),
      socket_(executor),
      retry_(executor),
      delay_(kFirstRetry),
      running_(std::make_shared<bool>(false)) {}

PgListener::~PgListener() { stop(); }

void PgListener::start() {
  stop();
  connect();
  // Set only after connect() succeeds, so a throw leaves the listener stopped. The flag is a new
  // object because handlers from an earlier start still hold the old one, which stays false.
  running_ = std::make_shared<bool>(true);
  // Notifications that came in with LISTEN's answer are in libpq already, and wake no wait of the socket.
  asio::post(executor_, [this, running = running_] {
    if (*running) read();
  });
}

void PgListener::stop() {
  *running_ = false;
  retry_.cancel();
  close_connection();
}

void PgListener::connect() {
  PgHandle conn = pg_connect(conninfo_);
  for (const auto& channel : channels_) pg_run(conn.get(), listen_statement(conn.get(), channel));
  // Needs a closed socket_, so both paths here go through close_connection() first. Until the last
  // line conn is local, and a failed LISTEN closes it on the way out.
  socket_.assign(PQsocket(conn.get()));
  conn_ = std::move(conn);
}

void PgListener::watch() {
  socket_.async_wait(asio::posix::stream_descriptor::wait_read,
                     [this, running = running_](const asio::error_code& error) {
                       // Checked before any member is touched, since the listener may already be
                       // destroyed.
                       if (!*running) return;
                       if (error) return lost();
                       read();
                     });
}

void PgListener::read() {
  if (PQconsumeInput(conn_.get()) != 1) return lost();
  // A copy, because a handler may call stop(), which frees conn_, or start(), which also replaces
  // running_. In both cases this flag turns false and the round ends.
  const auto running = running_;
  while (OwnedNotify note{PQnotifies(conn_.get()), &PQfreemem}) {
    deliver(*note);
    if (!*running) return;
  }
  // A wait fires once, so it is renewed here, after libpq's queue is drained.
  watch();
}

void PgListener::deliver(const PGnotify& note) {
  try {
    on_notify_(note.relname, note.extra);
  } catch (const std::exception& error) {
    SPDLOG_LOGGER_ERROR(listener_log(), "Handling the notification on {} failed\n{}", note.relname,
                        logging::trace(error));
  }
}

void PgListener::lost() {
  SPDLOG_LOGGER_WARN(listener_log(), "Lost the database connection that listens for notifications: {}",
                     pg_error(conn_.get(), nullptr));
  // Comes after the log line, which still reads conn_. No wait is pending here, so releasing the
  // socket does not call lost() again.
  close_connection();
  delay_ = kFirstRetry;
  retry_later();
}

void PgListener::retry_later() {
  retry_.expires_after(delay_);
  retry_.async_wait([this, running = running_](const asio::error_code& error) {
    if (*running && !error) reconnect();
  });
}

void PgListener::reconnect() {
  try {
    connect();
  } catch (const DatabaseError& error) {
    SPDLOG_LOGGER_DEBUG(listener_log(), "Reconnecting to listen for notifications: {}", error.what());
    // Repeated failures give waits of 200, 400, 800, 1600 and 3200 ms, then 5000 instead of 6400.
    delay_ = std::min(delay_ * 2, kLongestRetry);
    return retry_later();
  }
  SPDLOG_LOGGER_INFO(listener_log(), "Listening for notifications again");
  const auto running = running_;
  try {
    // LISTEN is already in force, so a change committed during this reload is still delivered by
    // the read() below.
    on_resumed_();
  } catch (const std::exception& error) {
    SPDLOG_LOGGER_ERROR(listener_log(), "Catching up after the reconnection failed\n{}", logging::trace(error));
  }
  if (*running) read();
}

// The descriptor is libpq's: given back to it before PQfinish closes it.
void PgListener::close_connection() {
  if (socket_.is_open()) socket_.release();
  conn_.reset();
}

}  // namespace kestrin::fleet
