// A child process of an end-to-end test: started with its own arguments and environment, output kept in a file.
#pragma once
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace kestrin::e2e {

class E2eProcess {
 public:
  // Starts the program with the current environment plus `env`; stdout goes to `output`, and stderr too unless
  // `errors` names a file of its own.
  E2eProcess(const std::filesystem::path& program, const std::vector<std::string>& args,
             const std::map<std::string, std::string>& env, std::filesystem::path output,
             const std::filesystem::path& errors = {});
  ~E2eProcess();  // SIGKILL if still running
  E2eProcess(const E2eProcess&) = delete;
  E2eProcess& operator=(const E2eProcess&) = delete;

  // Sends SIGTERM and waits for the exit; the exit status, or -1 when it did not end in time.
  int terminate(std::chrono::milliseconds timeout = std::chrono::seconds(60));
  // Sends SIGKILL (a crash the program cannot notice) and waits for it to end; the exit status.
  int kill();
  // Waits for the program to end by itself; the exit status, or -1 when it did not end in time.
  int wait(std::chrono::milliseconds timeout = std::chrono::seconds(60));
  bool running();
  pid_t pid() const { return pid_; }
  std::string output() const;
  // True once the output holds a line containing `text` (polls until the timeout).
  bool wait_for_output(const std::string& text, std::chrono::milliseconds timeout = std::chrono::seconds(60)) const;

 private:
  pid_t pid_ = -1;
  int status_ = -1;
  std::filesystem::path output_;
};

// A program run to its end: exit status (-1 when it did not end in time), standard output and standard error.
struct Finished {
  int status;
  std::string out;
  std::string err;
};

// Runs the program to its end with stdin from /dev/null; its outputs go through files in `folder`.
Finished run_to_end(const std::filesystem::path& program, const std::vector<std::string>& args,
                    const std::map<std::string, std::string>& env, const std::filesystem::path& folder);

// A TCP port on 127.0.0.1 that was free a moment ago (bound to port 0, then released).
unsigned short free_port();
// 127.0.0.1:`port`, as the programs take an address.
std::string loopback(unsigned short port);
// Whether a TCP connection to 127.0.0.1:`port` is accepted now (it is closed at once).
bool accepts(unsigned short port);

}  // namespace kestrin::e2e
