// FakeDevice: POSIX loopback socket with poll()-based deadlines, framing as the device link does.
#include "support/FakeDevice.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "common/DeviceFrame.hpp"

namespace kestrin::testing {
namespace {

using std::chrono::steady_clock;

// Plays a device against the service over a real TCP connection: it sends frames carrying its IMEI
// and reads replies made of a length byte and that many bytes. Reads wait in poll() against a
// fixed deadline, so a silent service ends a wait instead of hanging the test. A failed connect or
// send throws, while a missing reply is an ordinary result the test can check. The socket belongs
// to the object and is closed once.
int milliseconds_until(steady_clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - steady_clock::now()).count();
  // Never negative, because poll() takes a negative timeout as waiting without limit.
  return left > 0 ? static_cast<int>(left) : 0;
}

// Waits until the socket is readable; false on timeout.
bool readable(int fd, steady_clock::time_point deadline) {
  pollfd entry{fd, POLLIN, 0};
  for (;;) {
    // The time left is worked out anew each round, so a signal's interruption does not lengthen
    // the wait.
    const int ready = ::poll(&entry, 1, milliseconds_until(deadline));
    if (ready > 0) return true;
    if (ready == 0) return false;
    if (errno != EINTR) throw std::system_error(errno, std::generic_category(), "poll");
  }
}

}  // namespace

// Binds to `source` before connecting, so the service sees that address as the peer; the local
// port stays 0 and the kernel picks one.
FakeDevice::FakeDevice(unsigned short port, std::string imei, const char* source) : imei_(std::move(imei)) {
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd_ < 0) throw std::system_error(errno, std::generic_category(), "socket");
  sockaddr_in local{};
  local.sin_family = AF_INET;
  if (::inet_pton(AF_INET, source, &local.sin_addr) != 1 ||
      ::bind(fd_, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
    // Saved first, as close() may change errno.
    const int error = errno;
    ::close(fd_);
    throw std::system_error(error, std::generic_category(), std::string("bind to ") + source);
  }
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    const int error = errno;
    ::close(fd_);
    throw std::system_error(error, std::generic_category(), "connect");
  }
}

FakeDevice::~FakeDevice() { close(); }

void FakeDevice::send(std::uint8_t mode, const Bytes& payload) { send_raw(device_frame(imei_, mode, payload)); }

void FakeDevice::send_hex(std::uint8_t mode, const std::string& payload_hex) {
  send_raw(device_frame_hex(imei_, mode, payload_hex));
}

void FakeDevice::send_raw(const Bytes& bytes) {
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    // The kernel may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a write to a
    // closed connection into an error instead of a SIGPIPE that would end the test program.
    const ssize_t n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw std::system_error(errno, std::generic_category(), "send");
    sent += static_cast<std::size_t>(n);
  }
}

void FakeDevice::life_pulse(std::uint8_t volts, std::uint8_t tenths) { send(0x00, Bytes{volts, 0x00, tenths}); }

// False means timeout, closed connection or error alike; bytes read before that are not put back.
// A size of 0 succeeds at once.
bool FakeDevice::read_exactly(std::uint8_t* data, std::size_t size, steady_clock::time_point deadline) {
  std::size_t got = 0;
  while (got < size) {
    if (!readable(fd_, deadline)) return false;
    const ssize_t n = ::recv(fd_, data + got, size - got, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    got += static_cast<std::size_t>(n);
  }
  return true;
}

std::optional<Bytes> FakeDevice::receive(std::chrono::milliseconds timeout) {
  // One deadline covers both the length byte and the body. A length of 0 gives empty Bytes, which
  // is different from the nullopt of no reply.
  const auto deadline = steady_clock::now() + timeout;
  std::uint8_t length = 0;
  if (!read_exactly(&length, 1, deadline)) return std::nullopt;
  Bytes body(length);
  if (!read_exactly(body.data(), body.size(), deadline)) return std::nullopt;
  return body;
}

bool FakeDevice::wait_closed(std::chrono::milliseconds timeout) {
  const auto deadline = steady_clock::now() + timeout;
  std::uint8_t buffer[256];
  for (;;) {
    if (!readable(fd_, deadline)) return false;
    const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
    // Data still arriving is thrown away. A reset counts as closed just as an orderly end does.
    if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) return true;
  }
}

// The service speaks after a pulse: its reply must be the 0x04 request, which is answered with the
// records. The next reply and the one to a second pulse are read and dropped, so none is left for
// the caller's next receive().
bool FakeDevice::answer_list_read(const std::string& records_hex) {
  life_pulse();
  if (receive() != Bytes{0x04}) return false;
  send_hex(0x04, records_hex);
  if (!receive()) return false;
  life_pulse();
  return receive().has_value();
}

void FakeDevice::close() {
  if (fd_ >= 0) ::close(fd_);
  // Marks the socket as gone, so the destructor does nothing after an earlier close() or abort().
  fd_ = -1;
}

void FakeDevice::abort() {
  if (fd_ < 0) return;
  // Lingering for zero seconds makes close() send a reset instead of the usual orderly end, as
  // when a connection breaks.
  const linger reset{1, 0};
  ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
  close();
}

}  // namespace kestrin::testing
