// Starts, watches and stops the real executables of the end-to-end tests.
#include "support/E2eProcess.hpp"

#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>

#include "support/Wait.hpp"

// Launches a program with posix_spawn, its output redirected to files, and follows it by process
// id until its exit status is collected. E2eProcess holds that state: running() is where the exit
// is normally noticed, and terminate, kill and wait are built on it. run_to_end wraps one whole
// run, while the port helpers find and probe loopback addresses for the programs under test.
extern char** environ;

namespace kestrin::e2e {
namespace {

// The map keeps one value per name, and `extra` is written last, so it overrides what is
// inherited. Splitting at the first '=' keeps later ones in the value: A=b=c becomes A with b=c.
std::vector<std::string> merged_environment(const std::map<std::string, std::string>& extra) {
  std::map<std::string, std::string> all;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text(*entry);
    const auto equals = text.find('=');
    if (equals != std::string::npos) all[text.substr(0, equals)] = text.substr(equals + 1);
  }
  for (const auto& [name, value] : extra) all[name] = value;
  std::vector<std::string> flat;
  for (const auto& [name, value] : all) flat.push_back(name + "=" + value);
  return flat;
}

// A missing or empty file gives an empty string, so output can be polled before anything is
// written.
std::string file_text(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

sockaddr_in loopback_socket(unsigned short port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  return address;
}

// The pointers lead into the strings' own buffers, so `texts` must stay alive and unchanged until
// the spawn is done. The closing null is how exec finds the end.
std::vector<char*> pointers(std::vector<std::string>& texts) {
  std::vector<char*> result;
  for (auto& text : texts) result.push_back(text.data());
  result.push_back(nullptr);
  return result;
}

}  // namespace

E2eProcess::E2eProcess(const std::filesystem::path& program, const std::vector<std::string>& args,
                       const std::map<std::string, std::string>& env, std::filesystem::path output,
                       const std::filesystem::path& errors)
    : output_(std::move(output)) {
  std::vector<std::string> argv_texts{program.string()};
  argv_texts.insert(argv_texts.end(), args.begin(), args.end());
  auto env_texts = merged_environment(env);
  auto argv = pointers(argv_texts);
  auto envp = pointers(env_texts);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  // Appends, so a program started again on the same file keeps the text of its earlier runs.
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output_.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  if (errors.empty()) {
    // Actions run in the order added: stdout is already the file here, and stderr then shares it.
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  } else {
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  }
  const int error = posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawn returns the error number itself and does not report through errno.
  if (error != 0) throw std::system_error(error, std::generic_category(), "cannot start " + program.string());
}

// Waits after the SIGKILL so that no zombie is left behind.
E2eProcess::~E2eProcess() {
  if (running()) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, &status_, 0);
  }
}

// Collects the exit status as soon as the child has ended. The kernel hands it out once, so it is
// kept in status_; from then on the id is neither waited for nor signalled, since it may belong to
// another process.
bool E2eProcess::running() {
  if (pid_ < 0 || status_ != -1) return false;
  int status = 0;
  if (::waitpid(pid_, &status, WNOHANG) == pid_) {
    status_ = status;
    return false;
  }
  return true;
}

int E2eProcess::terminate(std::chrono::milliseconds timeout) {
  if (running()) ::kill(pid_, SIGTERM);
  return wait(timeout);
}

// A program ended by this signal gives 137, that is 128 + 9.
int E2eProcess::kill() {
  if (running()) ::kill(pid_, SIGKILL);
  return wait();
}

int E2eProcess::wait(std::chrono::milliseconds timeout) {
  if (!testing::wait_until([this] { return !running(); }, timeout)) return -1;
  // Follows the shell's convention: exit code 3 gives 3, death by SIGTERM gives 128 + 15 = 143.
  return WIFEXITED(status_) ? WEXITSTATUS(status_) : 128 + WTERMSIG(status_);
}

std::string E2eProcess::output() const { return file_text(output_); }

// Searches the whole file, so text from an earlier run on the same file matches too.
bool E2eProcess::wait_for_output(const std::string& text, std::chrono::milliseconds timeout) const {
  return testing::wait_until([&] { return output().find(text) != std::string::npos; }, timeout);
}

Finished run_to_end(const std::filesystem::path& program, const std::vector<std::string>& args,
                    const std::map<std::string, std::string>& env, const std::filesystem::path& folder) {
  static std::atomic<int> runs{0};
  // The number keeps runs of one program apart, as in kestrinctl-1.out and kestrinctl-2.out; with
  // a shared name the appended output would mix.
  const std::string name = program.filename().string() + "-" + std::to_string(++runs);
  const auto out = folder / (name + ".out"), err = folder / (name + ".err");
  E2eProcess process(program, args, env, out, err);
  const int status = process.wait();
  // After a timeout the status is -1 and the files hold what was written so far; the process is
  // killed when it goes out of scope, after they are read.
  return {status, file_text(out), file_text(err)};
}

unsigned short free_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) throw std::system_error(errno, std::generic_category(), "socket");
  sockaddr_in address = loopback_socket(0);
  socklen_t length = sizeof address;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    ::close(fd);
    throw std::system_error(errno, std::generic_category(), "bind");
  }
  ::close(fd);
  // Binding to port 0 made the kernel choose; getsockname put its choice into `address`.
  return ntohs(address.sin_port);
}

std::string loopback(unsigned short port) { return "127.0.0.1:" + std::to_string(port); }

bool accepts(unsigned short port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) throw std::system_error(errno, std::generic_category(), "socket");
  const sockaddr_in address = loopback_socket(port);
  const bool accepted = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return accepted;
}

}  // namespace kestrin::e2e
