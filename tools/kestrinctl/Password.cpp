// No-echo prompt on /dev/tty (termios), so a password never comes from the command line or a pipe on stdin.
#include "Password.hpp"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>

#include "Cli.hpp"

namespace kestrinctl {
namespace {

// Closes the terminal and restores its echo whatever happens.
class Terminal {
 public:
  // O_NOCTTY keeps the open from making this the controlling terminal of the process. A failed
  // open leaves fd_ at -1, which is_open reports and the destructor checks for.
  Terminal() : fd_(::open("/dev/tty", O_RDWR | O_NOCTTY)) {}
  ~Terminal() {
    // Restored only when echo_off succeeded, since otherwise saved_ may hold nothing read from the
    // terminal. It must come before the close, while the descriptor still works.
    if (echo_off_) ::tcsetattr(fd_, TCSAFLUSH, &saved_);
    if (fd_ >= 0) ::close(fd_);
  }
  // A copy would close the same descriptor twice, so copying is ruled out.
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  bool is_open() const { return fd_ >= 0; }
  void write_text(const std::string& text) const {
    if (::write(fd_, text.data(), text.size()) < 0) throw UsageError("cannot write to the terminal");
  }
  void echo_off() {
    if (::tcgetattr(fd_, &saved_) != 0) return;
    // Only ECHO is cleared from a copy of the current settings, so line editing and signal keys
    // stay as the user had them.
    termios quiet = saved_;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    echo_off_ = ::tcsetattr(fd_, TCSAFLUSH, &quiet) == 0;
  }
  std::string read_line() const {
    std::string line;
    // One byte per read, so nothing after the newline is consumed. End of input or a read error
    // ends the line just as Enter does, which can give an empty string.
    char c = 0;
    while (::read(fd_, &c, 1) == 1 && c != '\n') line += c;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
  }

 private:
  int fd_;
  termios saved_{};
  bool echo_off_ = false;
};

}  // namespace

std::string read_secret(const char* environment_variable, const std::string& prompt) {
  // A variable that is set but empty still counts as set: the result is an empty string and no
  // prompt appears.
  if (const char* value = std::getenv(environment_variable)) return value;
  Terminal terminal;
  if (!terminal.is_open()) {
    throw UsageError(std::string("no terminal to ask for the password on: set ") + environment_variable);
  }
  terminal.write_text(prompt);
  terminal.echo_off();
  std::string secret = terminal.read_line();
  // The user's Enter was not echoed, so the line break after the prompt has to be written here.
  terminal.write_text("\n");
  return secret;
}

std::string read_new_password(const std::string& prompt) {
  constexpr const char* kVariable = "KESTRIN_NEW_PASSWORD";
  std::string password = read_secret(kVariable, prompt);
  // With the variable set, a second read_secret would just return the same value, so the repeat is
  // asked only for typed passwords. Each read_secret call opens and restores the terminal by
  // itself.
  if (std::getenv(kVariable) == nullptr && read_secret(kVariable, "Repeat: ") != password) {
    throw Refusal("the new passwords differ; nothing changed");
  }
  return password;
}

}  // namespace kestrinctl
