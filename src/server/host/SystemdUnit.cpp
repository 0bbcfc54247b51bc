// KestrinService under systemd: unit files written beside the other units, systemctl run without a shell.
#include "server/host/SystemdUnit.hpp"

#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <iostream>

#include <fmt/format.h>

#include "common/AtomicFile.hpp"

// Installs, removes and controls the service by way of unit files and systemctl. Installing and
// removing always change the files in systemd_unit_dir, but call systemctl only where systemd is
// running; systemctl_service touches no files and just passes its verb on. Each call goes through
// systemctl to run_program, which waits for the child, started with this environment, and hands
// back its exit status. The order matters: files are written before systemd reloads them, and
// units are disabled before their files go.
extern char** environ;

namespace kestrin {
namespace {

const std::string kServiceUnit = std::string(kServiceName) + ".service";
const std::string kTimerUnit = std::string(kServiceName) + ".timer";

// The path as one quoted word of a systemd command line (specifiers and variables escaped).
std::string quoted_word(const std::string& text) {
  std::string out = "\"";
  for (const char c : text) {
    // A quote or backslash gets a backslash, while % and $ are doubled: /opt/50%/a"b becomes
    // "/opt/50%%/a\"b" with the outer quotes.
    if (c == '"' || c == '\\') out += '\\';
    if (c == '%') out += '%';
    if (c == '$') out += '$';
    out += c;
  }
  return out + "\"";
}

// Runs a program with its arguments (no shell); its exit status, or 1 when it cannot run.
int run_program(const std::vector<std::string>& argv) {
  // These pointers borrow the strings in argv, which must hold at least the program name; the null
  // entry marks the end of the list.
  std::vector<char*> args;
  for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  // Looks the program up in PATH and returns an error number directly, zero meaning that the child
  // was started.
  if (posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) {
    std::cerr << "Cannot run " << argv[0] << "\n";
    return 1;
  }
  int status = 0;
  // A child ended by a signal has no exit status, so it counts as 1. Waiting also reaps the child.
  if (waitpid(pid, &status, 0) < 0 || !WIFEXITED(status)) return 1;
  return WEXITSTATUS(status);
}

int systemctl(const std::vector<std::string>& args) {
  std::vector<std::string> argv{"systemctl"};
  argv.insert(argv.end(), args.begin(), args.end());
  return run_program(argv);
}

}  // namespace

std::filesystem::path systemd_unit_dir() {
  const char* dir = std::getenv("KESTRIN_SYSTEMD_DIR");
  // A variable that is set but empty counts as unset; otherwise the units would land in the
  // working directory.
  return dir != nullptr && *dir != '\0' ? std::filesystem::path(dir) : std::filesystem::path("/etc/systemd/system");
}

// This directory exists only when systemd is the running init, so a container that merely has
// systemctl installed gives false.
bool systemd_present() { return std::filesystem::is_directory("/run/systemd/system"); }

std::string service_unit_text(const std::filesystem::path& executable) {
  // Type=simple fits a program that stays in the foreground when given no arguments. With
  // Restart=on-failure, exit status 0 after a stop leaves the service down, while 1 or 255 starts
  // it again.
  return fmt::format(
      "# {}\n"
      "[Unit]\n"
      "Description={}\n"
      "After=network-online.target\n"
      "Wants=network-online.target\n"
      "\n"
      "[Service]\n"
      "Type=simple\n"
      "ExecStart={}\n"
      "Environment=ALLUSERSPROFILE=/var/lib\n"
      "Restart=on-failure\n"
      "LimitNOFILE=65536\n"
      "\n"
      "[Install]\n"
      "WantedBy=multi-user.target\n",
      kServiceDescription, kServiceDisplayName, quoted_word(executable.string()));
}

std::string delayed_timer_text() {
  return fmt::format(
      "[Unit]\n"
      "Description=Delayed start of {}\n"
      "\n"
      "[Timer]\n"
      "OnBootSec=2min\n"
      "Unit={}\n"
      "\n"
      "[Install]\n"
      "WantedBy=timers.target\n",
      kServiceDisplayName, kServiceUnit);
}

int install_service(const std::filesystem::path& executable, bool delayed) {
  const auto dir = systemd_unit_dir();
  std::cout << "Installing service " << kServiceName << "\n";
  replace_file(dir / kServiceUnit, service_unit_text(executable));
  // An install without the delay deletes the timer file of an earlier delayed one; it is no error
  // when there is none.
  if (delayed) replace_file(dir / kTimerUnit, delayed_timer_text());
  else std::filesystem::remove(dir / kTimerUnit);
  if (systemd_present()) {
    // The first systemctl call that fails ends the install with its status, and the files already
    // written stay. Enabling takes effect at boot; it does not start the service now.
    if (const int status = systemctl({"daemon-reload"}); status != 0) return status;
    if (const int status = systemctl({"enable", delayed ? kTimerUnit : kServiceUnit}); status != 0) return status;
  }
  std::cout << "Service installed\n";
  return 0;
}

int remove_service() {
  const auto dir = systemd_unit_dir();
  std::cout << "Removing service " << kServiceName << "\n";
  // Also stops the units, while their files still exist. The status is ignored, so the files are
  // deleted even when systemctl fails.
  if (systemd_present()) systemctl({"disable", "--now", kTimerUnit, kServiceUnit});
  std::filesystem::remove(dir / kTimerUnit);
  // Only the service file decides the result: if just a timer file was left, it is deleted and the
  // status is still 1.
  const bool removed = std::filesystem::remove(dir / kServiceUnit);
  if (systemd_present()) systemctl({"daemon-reload"});
  if (!removed) {
    std::cerr << "Service " << kServiceName << " is not installed\n";
    return 1;
  }
  std::cout << "Service removed\n";
  return 0;
}

int systemctl_service(const std::string& verb) {
  if (!systemd_present()) {
    std::cerr << "systemd is not running on this machine\n";
    return 1;
  }
  return systemctl({verb, kServiceUnit});
}

}  // namespace kestrin
