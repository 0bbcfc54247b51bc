// The command is started with posix_spawn (no shell) with one end of a socket pair as its standard input; its end
// is awaited on a pidfd within the time limit, then it is killed.
#include "server/alerts/HandOver.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/Logging.hpp"

// The started command is given this process's own environment.
extern char** environ;

namespace kestrin::alerts {
namespace {

// A descriptor closed when it goes out of scope.
struct Fd {
  // -1 means nothing is held: run() sets it after closing a descriptor early, so the destructor
  // doesn't close that number again.
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

// Waits for the process to end within `limit`; false when the limit passed first.
bool ended_within(int pidfd, std::chrono::milliseconds limit) {
  // Fixing the deadline once keeps signals from stretching the limit: with 10000 ms and an
  // interruption after 3000, the next poll waits about 7000.
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd watched{pidfd, POLLIN, 0};
    // Clamped at 0 because poll takes a negative timeout as no timeout at all.
    const int ready = ::poll(&watched, 1, static_cast<int>(std::max<long long>(left.count(), 0)));
    if (ready > 0) return true;
    if (ready == 0 || errno != EINTR) return false;
  }
}

std::string status_text(int status) {
  if (WIFEXITED(status)) return "exited with status " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return "ended by signal " + std::to_string(WTERMSIG(status));
  return "ended";
}

}  // namespace

HandOver::HandOver(CommandFn command, HandOverLimits limits)
    : command_(std::move(command)), limits_(limits), log_(logging::get("Alerts")) {
  for (std::size_t i = 0; i < limits_.runners; ++i) {
    runners_.emplace_back([this](const std::stop_token& stop) { runner(stop); });
  }
}

HandOver::~HandOver() {
  // Stop is requested before the queue is emptied, and the runners are joined last, by the jthread
  // destructors in clear(). With inputs still queued, a runner's wait would keep returning true
  // after the stop and run them all.
  for (auto& thread : runners_) thread.request_stop();
  {
    const std::lock_guard lock(mutex_);
    waiting_.clear();
  }
  changed_.notify_all();
  runners_.clear();
}

void HandOver::submit(std::string input) {
  {
    const std::lock_guard lock(mutex_);
    if (waiting_.size() >= limits_.queue) {
      waiting_.pop_front();
      // Warns once per overflow spell; runner() rearms the warning when it takes the last waiting
      // input.
      if (!std::exchange(overflow_warned_, true)) {
        SPDLOG_LOGGER_WARN(log_, "More than {} alerts wait for the alert command: the oldest are dropped", limits_.queue);
      }
    }
    waiting_.push_back(std::move(input));
  }
  changed_.notify_one();
}

void HandOver::runner(const std::stop_token& stop) {
  std::unique_lock lock(mutex_);
  // Returns false only when a stop is requested and the queue is empty, which ends the thread.
  while (changed_.wait(lock, stop, [this] { return !waiting_.empty(); })) {
    std::string input = std::move(waiting_.front());
    waiting_.pop_front();
    if (waiting_.empty()) overflow_warned_ = false;
    // Released while the command runs, so submit() and the other runners don't wait for it.
    lock.unlock();
    try {
      // The path is asked for anew for each input; when it is empty, the input is dropped.
      if (const std::string command = command_(); !command.empty()) run(command, input);
    } catch (const std::exception& error) {
      SPDLOG_LOGGER_ERROR(log_, "{}\n{}", error.what(), logging::trace(error));
    }
    lock.lock();
  }
}

void HandOver::run(const std::string& command, const std::string& input) const {
  int pair[2];
  // Close-on-exec keeps our end out of the command, which would otherwise hold it open and never
  // see its input end. The dup2 copy on standard input doesn't carry the flag.
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
    SPDLOG_LOGGER_ERROR(log_, "Alert command {} not started: {}", command, std::strerror(errno));
    return;
  }
  Fd ours{pair[0]};
  Fd theirs{pair[1]};
  posix_spawn_file_actions_t actions;
  ::posix_spawn_file_actions_init(&actions);
  ::posix_spawn_file_actions_adddup2(&actions, theirs.fd, STDIN_FILENO);
  std::string program = command;
  char* argv[] = {program.data(), nullptr};
  pid_t pid = 0;
  const int failure = ::posix_spawn(&pid, command.c_str(), &actions, nullptr, argv, environ);
  ::posix_spawn_file_actions_destroy(&actions);
  if (failure != 0) {
    // posix_spawn returns the error number itself, so errno isn't read here.
    SPDLOG_LOGGER_ERROR(log_, "Alert command {} not started: {}", command, std::strerror(failure));
    return;
  }
  ::close(std::exchange(theirs.fd, -1));
  ::fcntl(ours.fd, F_SETFL, O_NONBLOCK);
  // Non-blocking, so a command that doesn't read can't hold the runner: what doesn't fit the
  // socket buffer is not sent. MSG_NOSIGNAL turns a closed peer into an error instead of SIGPIPE.
  if (::send(ours.fd, input.data(), input.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(input.size())) {
    SPDLOG_LOGGER_WARN(log_, "Alert command {} did not take the whole alert on its standard input", command);
  }
  ::shutdown(ours.fd, SHUT_WR);
  // The pid can't be reused before waitpid below reaps the child, so it still names this command
  // even if that has already ended.
  const Fd pidfd{static_cast<int>(::syscall(SYS_pidfd_open, pid, 0))};
  if (pidfd.fd < 0 || !ended_within(pidfd.fd, limits_.time_limit)) {
    ::kill(pid, SIGKILL);
    SPDLOG_LOGGER_WARN(log_, "Alert command {} killed: it ran longer than {} ms", command, limits_.time_limit.count());
  }
  int status = 0;
  // Also reaps a killed command, which would otherwise stay a zombie; its status then reads "ended
  // by signal 9".
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
    SPDLOG_LOGGER_INFO(log_, "Alert command {} {}", command, status_text(status));
  } else {
    SPDLOG_LOGGER_WARN(log_, "Alert command {} {}", command, status_text(status));
  }
}

}  // namespace kestrin::alerts
