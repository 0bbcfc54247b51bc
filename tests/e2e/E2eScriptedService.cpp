// A one-connection loopback listener with timed reads, for checking the simulator's frames byte by byte.
#include "E2eScriptedService.hpp"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace kestrin::e2e {
namespace {

using Steady = std::chrono::steady_clock;

// Waits until fd is readable by the deadline.
bool readable(int fd, Steady::time_point deadline) {
  // The cast drops the fraction of a millisecond, so a remainder of 0.9 ms counts as 0 and the
  // wait is over. The check below also keeps a negative value from poll, which would take it as a
  // wait without end.
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Steady::now()).count();
  if (left <= 0) return false;
  pollfd entry{fd, POLLIN, 0};
  // A peer that hung up makes the descriptor ready too, so true can mean end of stream; the recv
  // in read_exactly then tells the two apart.
  return ::poll(&entry, 1, static_cast<int>(left)) == 1;
}

}  // namespace

E2eScriptedService::E2eScriptedService() {
  listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
  // The port stays 0, so bind lets the system pick a free one, and getsockname writes that choice
  // back into address for port_.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener_, 8) != 0 || ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
    throw std::system_error(errno, std::generic_category(), "scripted service cannot listen");
  port_ = ntohs(address.sin_port);
}

E2eScriptedService::~E2eScriptedService() {
  close_link();
  if (listener_ >= 0) ::close(listener_);
}

bool E2eScriptedService::accept(std::chrono::milliseconds timeout) {
  // The old link goes before the wait, so a timeout leaves no link at all.
  close_link();
  if (!readable(listener_, Steady::now() + timeout)) return false;
  link_ = ::accept(listener_, nullptr, nullptr);
  return link_ >= 0;
}

void E2eScriptedService::close_link() {
  if (link_ >= 0) ::close(link_);
  link_ = -1;
}

bool E2eScriptedService::read_exactly(std::uint8_t* data, std::size_t size, Steady::time_point deadline) {
  // TCP may hand over a frame in pieces. The pieces share one deadline, so a slow sender cannot
  // stretch the timeout, and a recv of 0 means the peer closed.
  while (size > 0) {
    if (!readable(link_, deadline)) return false;
    const auto got = ::recv(link_, data, size, 0);
    if (got <= 0) return false;
    data += got;
    size -= static_cast<std::size_t>(got);
  }
  return true;
}

std::optional<Bytes> E2eScriptedService::read_frame(std::chrono::milliseconds timeout) {
  const auto deadline = Steady::now() + timeout;
  Bytes frame(1);
  if (!read_exactly(frame.data(), 1, deadline)) return std::nullopt;
  // A length byte of 3 makes a frame of 4 bytes, with the length kept in front. For 0 the second
  // read has nothing to fetch and the frame is the single byte.
  frame.resize(1 + frame[0]);
  if (!read_exactly(frame.data() + 1, frame[0], deadline)) return std::nullopt;
  return frame;
}

void E2eScriptedService::reply(const Bytes& body) {
  Bytes bytes{static_cast<std::uint8_t>(body.size())};
  bytes.insert(bytes.end(), body.begin(), body.end());
  // MSG_NOSIGNAL turns a send to a closed peer into an error, and so an exception, where SIGPIPE
  // would end the whole test process.
  if (::send(link_, bytes.data(), bytes.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(bytes.size()))
    throw std::system_error(errno, std::generic_category(), "scripted service cannot send");
}

}  // namespace kestrin::e2e
